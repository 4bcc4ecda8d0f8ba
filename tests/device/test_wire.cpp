// The wire codec on its own: every operation's call frame carries exactly the caller's
// arguments, every result frame lands in exactly the caller's outputs, and a frame that is
// truncated, too long, or does not match the operation table is refused before anything is
// trusted or written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "device/bridge/HostDispatch.h"
#include "device/bridge/WireLibrary.h"
#include "support/DeviceCalls.h"

using deviceops::Op;
using wire::BridgeError;
using wire::Bytes;

namespace {

// Stands in for the transport: a generated library call encodes its frame, hands it to exchange()
// and decodes whatever comes back. Both ends of the codec thus run in one process, and a test
// picks the reply bytes freely, malformed ones included.
class ScriptedWire : public WireLibrary {
  public:
    // Must be set before the first library call, since invoking an empty std::function throws
    // std::bad_function_call. The tests' lambdas capture locals by reference, so those locals have
    // to outlive the calls.
    std::function<Bytes(const Bytes &)> answer;
    int exchanges = 0;

  protected:
    Bytes exchange(const Bytes &callFrame) override
    {
        // Counted before the answer runs, so a call whose answer turns out to be unusable still
        // counts as sent.
        ++exchanges;
        return answer(callFrame);
    }
};

std::vector<Op> allOps()
{
    std::vector<Op> ops;
    // Operations are numbered from 1, so kOpCount itself is a valid operation and 0 is not. In the
    // table, operation n sits at index n - 1.
    for (int i = 1; i <= deviceops::kOpCount; ++i)
        ops.push_back(static_cast<Op>(i));
    return ops;
}

// The call frame the program sends for these arguments.
Bytes callFrameOf(wire::DecodedCall args)
{
    ScriptedWire lib;
    Bytes sent;
    // Keeps the frame, then echoes the decoded call back as its own result. Outputs thus have the
    // presence and sizes the caller asked for, and CallWith returns instead of throwing.
    lib.answer = [&](const Bytes &frame) {
        sent = frame;
        return wire::EncodeResult(*wire::DecodeCall(frame.data(), frame.size()), 0);
    };
    // The echoed outputs are written into args. It is a by-value copy, so the arguments the test
    // passed in stay as they were.
    CallWith(lib, args);
    return sent;
}

bool decodes(const Bytes &frame)
{
    return wire::DecodeCall(frame.data(), frame.size()).has_value();
}

// Rewrites the header's length to match the bytes that follow the header, low byte first: a body
// of 300 bytes gives 2C 01 00 00. The frame must hold at least kHeaderSize bytes; with fewer, the
// unsigned subtraction wraps and the loop may write past the end. Tests call it after changing a
// frame's size, so that a refusal comes from the body and not from a stale header.
void setLength(Bytes &frame)
{
    const uint32_t n = static_cast<uint32_t>(frame.size() - wire::kHeaderSize);
    for (int i = 0; i < 4; ++i)
        frame[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

TEST(WireTest, EveryOperationCarriesItsArgumentsThereAndItsOutputsBack)
{
    for (Op op : allOps()) {
        // The last parameter varies the values. Sent and produced arguments must differ, or an
        // output that was never copied back would go unnoticed.
        const wire::DecodedCall sent = DistinctArguments(op, 1);
        wire::DecodedCall caller = sent;
        const wire::DecodedCall produced = DistinctArguments(op, 2); // what the library "writes"
        // For operation 4 this is 0x3704. The bits above the low byte show whether each kind of
        // result is narrowed as it should be.
        const int32_t raw = 0x3700 | static_cast<int32_t>(op);       // upper bytes are leftovers
        ScriptedWire lib;
        lib.answer = [&](const Bytes &frame) {
            std::string why;
            std::optional<wire::DecodedCall> arrived = wire::DecodeCall(frame.data(), frame.size(), &why);
            EXPECT_TRUE(arrived) << why;
            // EXPECT_TRUE records a failure but lets the lambda run on, so an empty optional has
            // to be caught here before it is dereferenced.
            if (!arrived)
                return Bytes{};
            EXPECT_EQ(Describe(*arrived), Describe(sent));
            const deviceops::OpSpec &shape = deviceops::SpecOf(op);
            // Outputs without a sizing argument take the second set's value whole. A buffer sized
            // by another argument has to keep its size, which the produced set need not share, so
            // its bytes are inverted in place; no byte equals its own complement, so each one
            // shows whether it travelled back.
            for (int i = 0; i < shape.argCount; ++i)
                if (shape.args[i].dir != deviceops::ArgDir::In && shape.args[i].sizeArg < 0)
                    arrived->args[i] = produced.args[i];
                else if (shape.args[i].dir != deviceops::ArgDir::In) // same size, new contents
                    for (size_t k = 0; k < arrived->args[i].buffer.size(); ++k)
                        arrived->args[i].buffer[k] = static_cast<uint8_t>(~arrived->args[i].buffer[k]);
            return wire::EncodeResult(*arrived, raw);
        };
        const int32_t result = CallWith(lib, caller);

        // Starts from what was sent, so input arguments are expected unchanged, and applies the
        // same two rules as the answer to the outputs only.
        wire::DecodedCall expected = sent;
        const deviceops::OpSpec &shape = deviceops::SpecOf(op);
        for (int i = 0; i < shape.argCount; ++i)
            if (shape.args[i].dir != deviceops::ArgDir::In && shape.args[i].sizeArg < 0)
                expected.args[i] = produced.args[i];
            else if (shape.args[i].dir != deviceops::ArgDir::In)
                for (auto &b : expected.args[i].buffer)
                    b = static_cast<uint8_t>(~b);
        EXPECT_EQ(Describe(caller), Describe(expected));
        // With raw 0x3704, a Bool result must arrive as 1, judged by the low byte and not passed
        // on as 0x3704; a Void one gives 0 whatever was sent; other kinds keep all 32 bits.
        switch (shape.result) {
        case deviceops::ResultKind::Bool:
            EXPECT_EQ(result, static_cast<int32_t>(op) & 0xFF ? 1 : 0) << shape.name;
            break;
        case deviceops::ResultKind::Void: EXPECT_EQ(result, 0) << shape.name; break;
        default: EXPECT_EQ(result, raw) << shape.name;
        }
        EXPECT_EQ(lib.exchanges, 1);
    }
}

TEST(WireTest, FramesAreLaidOutAsDocumented)
{
    wire::DecodedCall args = DistinctArguments(Op::SetClockModel, 0);
    args.args[0].i32 = 0x11223344;
    args.args[1].i32 = -2;
    args.args[2].f64 = 1.5; // 0x3FF8000000000000
    args.args[3].i32 = 7;
    // The body is 21 bytes: 1 for the operation, then 4 + 4 + 8 + 4 for the arguments. Byte 4 is
    // the frame type and byte 5 the operation. Numbers go low byte first, so 0x11223344 becomes 44
    // 33 22 11 and -2 becomes FE FF FF FF, with no padding before the double.
    const Bytes expected = {21,   0, 0, 0, 2, 4, 0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF,
                            0xFF, 0, 0, 0, 0, 0, 0,    0xF8, 0x3F, 7,    0,    0,    0};
    EXPECT_EQ(callFrameOf(args), expected);

    const uint32_t fp = wire::kTableFingerprint;
    // Ten body bytes: four letters, a two-byte version and the four-byte fingerprint. The
    // fingerprint is taken from the constant, so a change to the operation table does not break
    // this line.
    EXPECT_EQ(wire::EncodeHello(), (Bytes{10, 0, 0, 0, 1, 'T', 'L', 'W', 'B', 2, 0, uint8_t(fp), uint8_t(fp >> 8),
                                          uint8_t(fp >> 16), uint8_t(fp >> 24)}));
    // Decoding a greeting does not judge it: a foreign version and fingerprint come back as sent,
    // which lets the receiver say what it met. Whether the two ends match is SameBuild's question.
    const Bytes other = wire::EncodeHello(9, 0x01020304);
    ASSERT_TRUE(wire::DecodeHello(other.data(), other.size()));
    EXPECT_EQ(wire::DecodeHello(other.data(), other.size())->version, 9);
    EXPECT_EQ(wire::DecodeHello(other.data(), other.size())->fingerprint, 0x01020304u);
    // A host of the first version greets without a fingerprint and is still named by its version.
    const Bytes first{6, 0, 0, 0, 1, 'T', 'L', 'W', 'B', 1, 0};
    ASSERT_TRUE(wire::DecodeHello(first.data(), first.size()));
    EXPECT_EQ(wire::DecodeHello(first.data(), first.size())->version, 1);
    EXPECT_FALSE(wire::SameBuild(*wire::DecodeHello(first.data(), first.size())));
    EXPECT_EQ(wire::EncodeNotice(wire::NoticeWindowShown), (Bytes{1, 0, 0, 0, 5, 1}));
    const Bytes error = wire::EncodeError(wire::ErrCrashed, "boom");
    // Body of 10: a four-byte code, a two-byte text length, then the four letters without a NUL.
    EXPECT_EQ(error, (Bytes{10, 0, 0, 0, 4, 2, 0, 0, 0, 4, 0, 'b', 'o', 'o', 'm'}));
    const std::optional<wire::RemoteError> back = wire::DecodeError(error.data(), error.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, wire::ErrCrashed);
    EXPECT_EQ(back->message, "boom");
}

TEST(WireTest, TruncatedOrLengthenedCallFramesAreRefused)
{
    for (Op op : allOps()) {
        const Bytes frame = callFrameOf(DistinctArguments(op, 3));
        // Shows that the whole frame is accepted first; otherwise the refusals below could have
        // some other cause.
        ASSERT_TRUE(decodes(frame)) << deviceops::SpecOf(op).name;
        // Tries each proper prefix, from the empty frame to one byte short. With the old header
        // the announced length no longer fits; with a corrected one the decoder has to notice that
        // an argument runs out.
        for (size_t n = 0; n < frame.size(); ++n) {
            Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(decodes(cut)) << deviceops::SpecOf(op).name << " cut to " << n;
            // setLength needs a whole header to write into and to subtract.
            if (n >= wire::kHeaderSize) {
                setLength(cut); // a consistent header does not make a short body whole
                EXPECT_FALSE(decodes(cut)) << deviceops::SpecOf(op).name << " cut to " << n;
            }
        }
        // First the header disagrees with the size, then it agrees and the extra byte is left over
        // after the last argument. Both have to be refused, so the decoder must end exactly at the
        // end of the frame.
        Bytes longer = frame;
        longer.push_back(0);
        EXPECT_FALSE(decodes(longer));
        setLength(longer);
        EXPECT_FALSE(decodes(longer)) << deviceops::SpecOf(op).name << " with a byte too many";
    }
}

TEST(WireTest, CallFramesThatBreakTheTableAreRefused)
{
    // Offsets: 5 is the operation; WriteCardMessage: 6..9 h, 10 presence, 11..12 length, 13.. block.
    const Bytes write = callFrameOf(DistinctArguments(Op::WriteCardMessage, 4));
    // ReadCardManyGroupChecks: 6..9 h, 10 presence, 11..12 size of text, then text, size, block code.
    const Bytes readGroups = callFrameOf(DistinctArguments(Op::ReadCardManyGroupChecks, 4));
    // The shift binds tighter than the bitwise or, so this reads a little-endian 16-bit length:
    // bytes 0x2C, 0x01 give 300.
    const size_t textLen = readGroups[11] | readGroups[12] << 8;
    // The size argument follows the text directly, so its place depends on how long the text is.
    const size_t sizeAt = 13 + textLen;
    // SetManagerCard: 6..9 h, 10 presence, 11..12 length, then the text.
    const Bytes manager = callFrameOf(DistinctArguments(Op::SetManagerCard, 4));

    // Each case starts from a frame the codec itself produced and changes it, so what is refused
    // is the change named in what.
    struct Case {
        const char *what;
        Bytes frame;
        std::function<void(Bytes &)> spoil;
    };
    const Case cases[] = {
        {"an operation beyond the table", write, [](Bytes &f) { f[5] = deviceops::kOpCount + 1; }},
        {"operation 0", write, [](Bytes &f) { f[5] = 0; }},
        {"a frame of another type", write, [](Bytes &f) { f[4] = static_cast<uint8_t>(wire::FrameType::Result); }},
        {"an unknown frame type", write, [](Bytes &f) { f[4] = 9; }},
        {"a presence byte other than 0 or 1", write, [](Bytes &f) { f[10] = 2; }},
        {"a block of 15 bytes", write,
         [](Bytes &f) {
             // Takes five bytes off the end and puts four back, which shortens the block by one
             // and keeps a four-byte argument behind it. Block length, header and frame then all
             // agree, and only the block's fixed size is broken.
             f[11] = 15;
             f.pop_back();
             f.erase(f.end() - 4, f.end());
             f.insert(f.end(), {1, 2, 3, 4});
             setLength(f);
         }},
        {"a block length over the frame", write, [](Bytes &f) { f[12] = 0xFF; }},
        {"a NUL inside an input text", manager, [](Bytes &f) { f[13] = 0; }},
        {"an output buffer larger than its size argument", readGroups,
         [sizeAt](Bytes &f) { f[sizeAt] = static_cast<uint8_t>(f[sizeAt] - 1); }},
        {"a size argument over the bound", readGroups,
         [sizeAt](Bytes &f) {
             f[sizeAt] = 0x01;
             f[sizeAt + 1] = 0x04; // 1025
         }},
        {"a header announcing more than the limit", write,
         [](Bytes &f) {
             // Little-endian 0x0000FFFC, a body of 65532 bytes; with the five header bytes that
             // makes a frame of 65537.
             f[0] = 0xFC;
             f[1] = 0xFF;
             f[2] = 0;
             f[3] = 0;
         }},
    };
    for (const Case &c : cases) {
        Bytes f = c.frame;
        c.spoil(f);
        EXPECT_FALSE(decodes(f)) << c.what;
    }

    // The header is made consistent with the oversized frame. ParseHeader sees only the header, so
    // its refusal rests on the announced length, before a reader would have to take in any body.
    Bytes huge(wire::kMaxFrame + 1, 0);
    huge[4] = static_cast<uint8_t>(wire::FrameType::Call);
    setLength(huge);
    EXPECT_FALSE(decodes(huge)) << "a frame over the limit";
    EXPECT_FALSE(wire::ParseHeader(huge.data())) << "a header over the limit";
}

TEST(WireTest, ResultFramesThatDoNotAnswerTheCallAreRefusedAndTouchNothing)
{
    const Op op = Op::ReadICCardEx;
    const wire::DecodedCall sent = DistinctArguments(op, 5);
    // Offsets of the result: 5 operation, 6..9 result, 10 presence of cardNo, 11..12 its size.
    wire::DecodedCall answered = sent;
    // Filled with a letter of its own so that good differs from sent; if it reached the caller,
    // the comparison at the end of the loop would show it.
    answered.args[1].buffer.assign(50, 'x');
    const Bytes good = wire::EncodeResult(answered, 1);

    struct Case {
        const char *what;
        // Built on demand, inside the exchange. The lambdas that derive from good or answered work
        // on copies, so one case does not disturb the next.
        std::function<Bytes()> frame;
        BridgeError::Kind kind;
    };
    const Case cases[] = {
        {"the answer to another operation",
         [&] {
             Bytes f = good;
             f[5] = static_cast<uint8_t>(Op::ReadICCard);
             return f;
         },
         BridgeError::Kind::BadFrame},
        {"a truncated answer", [&] { return Bytes(good.begin(), good.end() - 1); }, BridgeError::Kind::BadFrame},
        {"a byte too many",
         [&] {
             // The length is corrected after the byte is added, so the frame is consistent and
             // only the leftover byte gives it away.
             Bytes f = good;
             f.push_back(0);
             setLength(f);
             return f;
         },
         BridgeError::Kind::BadFrame},
        {"an output buffer of another size",
         [&] {
             // 51 bytes where the caller has room for 50. EncodeResult writes a well-formed frame,
             // so only the comparison with the caller's own size can refuse it.
             wire::DecodedCall other = answered;
             other.args[1].buffer.push_back('y');
             return wire::EncodeResult(other, 1);
         },
         BridgeError::Kind::BadFrame},
        {"an output missing that was asked for",
         [&] {
             // The caller passed a pointer here, and the answer claims there was none. Presence
             // must match in the result as well.
             wire::DecodedCall other = answered;
             other.args[4].present = false;
             return wire::EncodeResult(other, 1);
         },
         BridgeError::Kind::BadFrame},
        {"an empty answer", [] { return Bytes{}; }, BridgeError::Kind::BadFrame},
        {"an error frame", [] { return wire::EncodeError(wire::ErrCrashed, "access violation"); },
         BridgeError::Kind::Remote},
        {"a broken error frame",
         [] {
             // The header still announces the full length, so this counts as a bad frame and not
             // as a remote error with a shortened message.
             Bytes f = wire::EncodeError(wire::ErrCrashed, "access violation");
             f.pop_back();
             return f;
         },
         BridgeError::Kind::BadFrame},
    };
    for (const Case &c : cases) {
        ScriptedWire lib;
        lib.answer = [&](const Bytes &) { return c.frame(); };
        wire::DecodedCall caller = sent;
        try {
            CallWith(lib, caller);
            ADD_FAILURE() << c.what << " was taken";
        } catch (const BridgeError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
            // The exception must name the operation, whichever way the answer was wrong.
            EXPECT_NE(std::string(e.what()).find("ReadICCardEx"), std::string::npos) << e.what();
            if (c.kind == BridgeError::Kind::Remote) {
                EXPECT_EQ(e.remoteCode(), wire::ErrCrashed);
                EXPECT_NE(std::string(e.what()).find("access violation"), std::string::npos);
            }
        }
        // In several cases, such as the missing output, a complete cardNo precedes the fault.
        // Decoding straight into the caller's memory would already have changed it, so the whole
        // frame has to be checked before the first write.
        EXPECT_EQ(Describe(caller), Describe(sent)) << c.what << " wrote into the caller's outputs";
    }
}

TEST(WireTest, ArgumentsOverTheirBoundAreRefusedBeforeAnythingIsSent)
{
    ScriptedWire lib;
    lib.answer = [](const Bytes &) { return Bytes{}; };
    // kTextInMax counts the terminating NUL, so a text of that many letters is one too long.
    std::string longText(deviceops::kTextInMax, 'a'); // no NUL within the bound
    try {
        lib.SetManagerCard(1, longText.c_str());
        ADD_FAILURE() << "a text over the bound was sent";
    } catch (const BridgeError &e) {
        EXPECT_EQ(e.kind(), BridgeError::Kind::TooLong);
    }
    // Larger than the 1025 passed below, so the size given is true of the memory behind it and the
    // bound alone is at issue.
    char buffer[2048] = {};
    try {
        lib.ReadCardManyGroupChecks(1, buffer, 1025, 2);
        ADD_FAILURE() << "a buffer over the bound was sent";
    } catch (const BridgeError &e) {
        EXPECT_EQ(e.kind(), BridgeError::Kind::TooLong);
    }
    // The bounds are checked while the call is being encoded; exchange() was not reached by either
    // call.
    EXPECT_EQ(lib.exchanges, 0);

    // The longest text within the bound goes through whole.
    longText.pop_back();
    lib.answer = [&](const Bytes &f) {
        std::optional<wire::DecodedCall> c = wire::DecodeCall(f.data(), f.size());
        EXPECT_TRUE(c);
        EXPECT_EQ(c ? std::string(c->text(1)) : std::string(), longText);
        return c ? wire::EncodeResult(*c, 1) : Bytes{};
    };
    EXPECT_TRUE(lib.SetManagerCard(1, longText.c_str()));
}

// Each limit of the codec holds at its edge exactly: the largest thing allowed passes, one more
// is refused, and a header's length must be the frame's.
TEST(WireTest, LimitsHoldExactlyAtTheirEdges)
{
    // A header announcing exactly the largest frame is one of ours.
    Bytes header{0, 0, 0, 0, static_cast<uint8_t>(wire::FrameType::Call)};
    // The limit applies to the whole frame, header included, so the largest body is smaller by
    // kHeaderSize.
    const size_t body = wire::kMaxFrame - wire::kHeaderSize;
    for (int i = 0; i < 4; ++i)
        header[size_t(i)] = uint8_t(body >> (8 * i));
    ASSERT_TRUE(wire::ParseHeader(header.data()));
    EXPECT_EQ(wire::ParseHeader(header.data())->bodyLength, body);

    // The largest sized buffer goes out and comes back whole.
    ScriptedWire lib;
    lib.answer = [](const Bytes &f) {
        std::optional<wire::DecodedCall> c = wire::DecodeCall(f.data(), f.size());
        EXPECT_TRUE(c) << "a buffer of exactly its bound refused";
        if (!c)
            return Bytes{};
        // Overwrites the whole decoded buffer, whose size comes from the caller's size argument.
        std::memset(c->args[1].buffer.data(), 'g', c->args[1].buffer.size());
        return wire::EncodeResult(*c, 1);
    };
    // The extra zeroed element is outside the size passed to the library. It ends the string for
    // the comparison, and a write one byte too far would make that comparison fail.
    char groups[deviceops::kTextInMax + 1] = {};
    EXPECT_TRUE(lib.ReadCardManyGroupChecks(1, groups, deviceops::kTextInMax, 2));
    EXPECT_EQ(std::string(groups), std::string(deviceops::kTextInMax, 'g'));

    // An input text of 1023 bytes leaves room for its NUL; one of 1024 does not, on the wire too.
    const Bytes manager = callFrameOf(DistinctArguments(Op::SetManagerCard, 4));
    // Builds the frame by hand because the library refuses such a text before sending it. Length
    // and header are correct for any n, 1024 being 00 04, so only the text bound can decide.
    auto withText = [&](size_t n) {
        Bytes f(manager.begin(), manager.begin() + 11); // header, op, h, presence
        f.push_back(uint8_t(n));
        f.push_back(uint8_t(n >> 8));
        f.insert(f.end(), n, 'a');
        setLength(f);
        return f;
    };
    EXPECT_TRUE(decodes(withText(deviceops::kTextInMax - 1)));
    EXPECT_FALSE(decodes(withText(deviceops::kTextInMax))) << "a text without room for its NUL";

    // A presence byte of 2 where a null pointer was (nothing follows either way).
    wire::DecodedCall nulls = DistinctArguments(Op::GetClockModel, 3);
    // With all three pointers null, the frame ends in the presence byte of the last argument,
    // which is why back() reaches it below.
    for (int i = 1; i <= 3; ++i)
        nulls.args[i].present = false;
    Bytes absent = callFrameOf(nulls);
    ASSERT_TRUE(decodes(absent));
    absent.back() = 2;
    EXPECT_FALSE(decodes(absent)) << "a presence byte of 2";

    // A header's length that is not the frame's, by one either way, on every kind of frame.
    wire::DecodedCall read = DistinctArguments(Op::ReadManagerCard, 5);
    // One frame of each type: call, result, error, greeting and notice.
    const Bytes frames[] = {manager, wire::EncodeResult(read, 1), wire::EncodeError(wire::ErrCrashed, "boom"),
                            wire::EncodeHello(), wire::EncodeNotice(wire::NoticeWindowGone)};
    for (const Bytes &good : frames)
        for (int delta : {-1, 1}) {
            Bytes f = good;
            // Only the low byte moves. Should it wrap at 0 or 255, the announced length is still
            // wrong.
            f[0] = uint8_t(f[0] + delta);
            // Each decoder also refuses the other types, so for a given frame the one that counts
            // is the decoder of its own type. Result frames are handled separately below.
            EXPECT_FALSE(decodes(f) || wire::DecodeHello(f.data(), f.size()) || wire::DecodeError(f.data(), f.size()) ||
                         wire::DecodeNotice(f.data(), f.size()))
                << "type " << int(f[4]) << ", length off by " << delta;
            char text[100];
            // Each slot holds the address of an argument, not its value: for the text, the address
            // of the pointer to the buffer. Results are decoded by writing through these slots,
            // and a refusal is thrown instead of returned as an empty optional.
            const void *slots[] = {&read.args[0].i32, nullptr};
            char *textp = text;
            slots[1] = &textp;
            if (f[4] == static_cast<uint8_t>(wire::FrameType::Result)) {
                EXPECT_THROW(wire::DecodeResult(Op::ReadManagerCard, slots, f.data(), f.size()), BridgeError);
            }
        }

    // An error message is capped at its limit, and a longer one is refused.
    const Bytes capped = wire::EncodeError(wire::ErrBadFrame, std::string(wire::kMaxErrorMessage + 7, 'x'));
    const std::optional<wire::RemoteError> e = wire::DecodeError(capped.data(), capped.size());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, std::string(wire::kMaxErrorMessage, 'x'));
    // The encoder cannot produce an overlong message, so one is made by hand: bytes 9 and 10 are
    // the text length, after five header and four code bytes. With the extra letter and the new
    // header all lengths agree, and only the limit is broken.
    Bytes over = wire::EncodeError(wire::ErrBadFrame, std::string(wire::kMaxErrorMessage, 'x'));
    over[9] = uint8_t((wire::kMaxErrorMessage + 1) & 0xFF);
    over[10] = uint8_t((wire::kMaxErrorMessage + 1) >> 8);
    over.push_back('x');
    setLength(over);
    EXPECT_FALSE(wire::DecodeError(over.data(), over.size())) << "an error message over its limit";

    // A notice is 0 or 1.
    Bytes notice = wire::EncodeNotice(wire::NoticeWindowShown);
    notice.back() = 2;
    EXPECT_FALSE(wire::DecodeNotice(notice.data(), notice.size()));
}

// Any change to what the frames of an operation mean changes the table's fingerprint; the
// names of arguments do not.
TEST(WireTest, TheFingerprintFollowsTheShapeOfEveryOperation)
{
    using Table = std::vector<deviceops::OpSpec>;
    const Table table(std::begin(deviceops::kOps), std::end(deviceops::kOps));
    auto fp = [](const Table &t) { return wire::TableFingerprint(t.data(), int(t.size())); };
    // Recomputing over a copy gives the constant, so the fingerprint depends on the table's
    // contents and not on where it lies.
    EXPECT_EQ(fp(table), wire::kTableFingerprint);
    const struct {
        const char *what;
        std::function<void(Table &)> change;
    } changes[] = {
        {"a size", [](Table &t) { t[10].args[1].size = 101; }},
        {"a direction", [](Table &t) { t[2].args[1].dir = deviceops::ArgDir::InOut; }},
        {"a type", [](Table &t) { t[3].args[2].type = deviceops::ArgType::I64; }},
        {"a sizing argument",
         [](Table &t) { t[static_cast<size_t>(Op::ReadCardManyGroupChecks) - 1].args[1].sizeArg = 3; }},
        {"a result", [](Table &t) { t[0].result = deviceops::ResultKind::Int; }},
        {"a name", [](Table &t) { t[4].name = "UnCallClocks"; }},
        {"an operation's place", [](Table &t) { std::swap(t[5], t[6]); }},
        {"an operation less", [](Table &t) { t.pop_back(); }},
    };
    // Each change is made to a fresh copy, so it has to alter the fingerprint by itself.
    for (const auto &c : changes) {
        Table t = table;
        c.change(t);
        EXPECT_NE(fp(t), fp(table)) << c.what;
    }
    Table renamed = table;
    // An argument's name takes no part in the fingerprint, whereas the operation's name, changed
    // in the list above, does.
    renamed[1].args[1].name = "number";
    EXPECT_EQ(fp(renamed), fp(table));
}

TEST(WireTest, TheHostAnswersAMissingFunctionWithAnErrorAndClosesOnlyThePortsItOpened)
{
    // Value-initialised, so every function is null, as if the library lacked them all. Dispatch
    // has to notice this before calling and answer with an error frame that names the function.
    HostFunctions none{};
    wire::DecodedCall call = DistinctArguments(Op::ReadICCard, 6);
    const Bytes answer = wire::Dispatch(call, none);
    const std::optional<wire::RemoteError> e = wire::DecodeError(answer.data(), answer.size());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, wire::ErrMissing);
    EXPECT_NE(e->message.find("ReadICCard"), std::string::npos);

    // Static, so the lambdas below can use them without a capture; a lambda that captures does not
    // convert to a plain function pointer.
    static std::vector<int32_t> closed;
    static int32_t nextPort = 40;
    HostFunctions host{};
    host.closeHandle = [](int32_t h) { closed.push_back(h); };
    // Port 9 fails with -1; other ports get 40, 41 and so on.
    host.library.OpenCommPort = [](int32_t port, int32_t) { return port == 9 ? -1 : nextPort++; };
    auto open = [&](int32_t port) {
        wire::DecodedCall c = DistinctArguments(Op::OpenCommPort, 0);
        c.args[0].i32 = port;
        const Bytes f = wire::Dispatch(c, host);
        // Reads the 32-bit result at offsets 6 to 9, low byte first. The top byte is widened to
        // unsigned before the shift because it may reach the sign bit: FF FF FF FF comes out as
        // -1.
        return int32_t(f[6] | f[7] << 8 | f[8] << 16 | uint32_t(f[9]) << 24);
    };
    auto close = [&](int32_t h) {
        wire::DecodedCall c = DistinctArguments(Op::CloseHandle, 0);
        c.args[0].i32 = h;
        // A handle that is not closed still gets an ordinary result, so the caller sees no error
        // for it.
        const Bytes f = wire::Dispatch(c, host);
        EXPECT_FALSE(wire::DecodeError(f.data(), f.size())) << "CloseHandle(" << h << ") answers";
    };
    const int32_t first = open(1), second = open(2);
    EXPECT_EQ(open(9), -1);
    // Handles 40 and 41 are open here. The list tries the -1 of the failed open, small numbers
    // including a port number, 42 which was not handed out, and 40 twice. A handle must be
    // forgotten once closed, since its number may by then belong to something else.
    for (int32_t h : {-1, 0, 1, 2, second + 1, first, first, second})
        close(h);
    // Each port the library opened is closed once; nothing else, however the number came about.
    EXPECT_EQ(closed, (std::vector<int32_t>{first, second}));
}

// Output buffers have slack and a canary behind them: a library writing past a buffer's size is
// caught and named, and one that stays within it is answered as usual.
TEST(WireTest, AWritePastAnOutputBufferIsNamedAndTheAnswerCarriesNothingOfIt)
{
    // These steer the fake functions, which are called through fixed signatures and have no other
    // way to learn what the current case wants written.
    static size_t writeLength = 0;
    static size_t writeAt = 0;
    HostFunctions host{};
    host.library.ReadManagerCard = [](int32_t, char *text) {
        std::memset(text + writeAt, 'm', writeLength);
        return int32_t(1);
    };
    host.library.ReadCardManyGroupChecks = [](int32_t, char *text, int32_t, int32_t) {
        std::memset(text + writeAt, 'g', writeLength);
        return int32_t(1);
    };
    // Overruns that stay in the slack and one that skips it both have to be found. Writing a
    // single byte at 100 + kOutputSlack leaves the slack untouched, so checking only the bytes
    // directly behind the buffer would miss it.
    const struct {
        const char *what;
        Op op;
        int32_t size; // ReadCardManyGroupChecks's size argument
        size_t at, length;
        const char *named; // empty: answered
    } cases[] = {
        {"exactly the buffer", Op::ReadManagerCard, 0, 0, 100, ""},
        {"120 bytes into 100", Op::ReadManagerCard, 0, 0, 120, "ReadManagerCard wrote past the buffer text of 100"},
        {"one byte past", Op::ReadManagerCard, 0, 100, 1, "ReadManagerCard wrote past the buffer text of 100"},
        {"beyond the slack, into the canary", Op::ReadManagerCard, 0, 100 + wire::kOutputSlack, 1,
         "ReadManagerCard wrote past the buffer text of 100"},
        {"exactly a sized buffer", Op::ReadCardManyGroupChecks, 10, 0, 10, ""},
        {"into a buffer of size 0", Op::ReadCardManyGroupChecks, 0, 0, 1,
         "ReadCardManyGroupChecks wrote past the buffer text of 0"},
    };
    for (const auto &c : cases) {
        // Set before Dispatch, which runs the fake function that reads them.
        writeAt = c.at;
        writeLength = c.length;
        wire::DecodedCall call = DistinctArguments(c.op, 7);
        if (c.op == Op::ReadCardManyGroupChecks) {
            // The size argument and the buffer have to agree. With size 0 the buffer is empty, yet
            // the function still receives memory it can write to, and even one byte counts as an
            // overrun.
            call.args[2].i32 = c.size;
            call.args[1].buffer.assign(size_t(c.size), 0);
        }
        const Bytes f = wire::Dispatch(call, host);
        const std::optional<wire::RemoteError> e = wire::DecodeError(f.data(), f.size());
        // Tests the first character: an empty text means an ordinary answer is expected.
        if (*c.named) {
            ASSERT_TRUE(e) << c.what;
            EXPECT_EQ(e->code, wire::ErrOverrun) << c.what;
            EXPECT_EQ(e->message, std::string(c.named) + " bytes") << c.what;
            continue;
        }
        // Both answered cases write from offset 0 over the full size, so c.length is also the size
        // of the buffer. Dispatch leaves the outputs in call, without the slack or the canary.
        EXPECT_FALSE(e) << c.what << ": " << (e ? e->message : "");
        // The answer holds exactly the buffer's size, as the program's decoder demands.
        EXPECT_EQ(call.args[1].buffer, Bytes(c.length, c.op == Op::ReadManagerCard ? 'm' : 'g')) << c.what;
    }
}

} // namespace
