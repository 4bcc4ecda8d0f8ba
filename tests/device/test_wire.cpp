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

// Replaces only the transport: frames are still built and read by the real WireLibrary code. Set
// answer before the first call, because calling an empty std::function throws.
class ScriptedWire : public WireLibrary {
  public:
    std::function<Bytes(const Bytes &)> answer;
    int exchanges = 0;

  protected:
    Bytes exchange(const Bytes &callFrame) override
    {
        // Counted before the answer is made, so a count of 0 means that no frame was handed over,
        // even if an answer would have thrown.
        ++exchanges;
        return answer(callFrame);
    }
};

std::vector<Op> allOps()
{
    std::vector<Op> ops;
    // Operations are numbered from 1 to kOpCount without gaps; 0 is not an operation, and decoding
    // refuses it.
    for (int i = 1; i <= deviceops::kOpCount; ++i)
        ops.push_back(static_cast<Op>(i));
    return ops;
}

// The call frame the program sends for these arguments.
Bytes callFrameOf(wire::DecodedCall args)
{
    // args is a copy, so the outputs that CallWith writes do not reach the test's own arguments.
    ScriptedWire lib;
    Bytes sent;
    lib.answer = [&](const Bytes &frame) {
        sent = frame;
        // Sends the decoded call straight back as its result, so the outputs have the expected
        // sizes and CallWith can finish. A frame that does not decode must not get here, as the
        // optional is used unchecked.
        return wire::EncodeResult(*wire::DecodeCall(frame.data(), frame.size()), 0);
    };
    CallWith(lib, args);
    return sent;
}

bool decodes(const Bytes &frame)
{
    return wire::DecodeCall(frame.data(), frame.size()).has_value();
}

// Makes the header match the frame's real size. The header is four length bytes and the type byte,
// and the length counts what follows: a frame of 26 bytes gets 21. The frame must hold at least a
// header, or the subtraction wraps around.
void setLength(Bytes &frame)
{
    const uint32_t n = static_cast<uint32_t>(frame.size() - wire::kHeaderSize);
    for (int i = 0; i < 4; ++i)
        frame[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

TEST(WireTest, EveryOperationCarriesItsArgumentsThereAndItsOutputsBack)
{
    for (Op op : allOps()) {
        // Different seeds for the two directions, so an output that was never copied back still
        // shows the caller's value and is noticed.
        const wire::DecodedCall sent = DistinctArguments(op, 1);
        wire::DecodedCall caller = sent;
        const wire::DecodedCall produced = DistinctArguments(op, 2); // what the library "writes"
        // Operation 5, for example, gets 0x3705, so each operation has a result of its own and the
        // second byte is never zero.
        const int32_t raw = 0x3700 | static_cast<int32_t>(op);       // upper bytes are leftovers
        ScriptedWire lib;
        lib.answer = [&](const Bytes &frame) {
            std::string why;
            std::optional<wire::DecodedCall> arrived = wire::DecodeCall(frame.data(), frame.size(), &why);
            // An ASSERT cannot be used in a lambda that returns a value, so the check is followed
            // by a return. The empty answer is then refused as a bad frame.
            EXPECT_TRUE(arrived) << why;
            if (!arrived)
                return Bytes{};
            EXPECT_EQ(Describe(*arrived), Describe(sent));
            const deviceops::OpSpec &shape = deviceops::SpecOf(op);
            // Plain outputs take the produced value whole. A buffer whose size comes from another
            // argument has to keep the size that was sent, or the result would not fit the call,
            // so its bytes are inverted in place.
            for (int i = 0; i < shape.argCount; ++i)
                if (shape.args[i].dir != deviceops::ArgDir::In && shape.args[i].sizeArg < 0)
                    arrived->args[i] = produced.args[i];
                else if (shape.args[i].dir != deviceops::ArgDir::In) // same size, new contents
                    for (size_t k = 0; k < arrived->args[i].buffer.size(); ++k)
                        arrived->args[i].buffer[k] = static_cast<uint8_t>(~arrived->args[i].buffer[k]);
            return wire::EncodeResult(*arrived, raw);
        };
        const int32_t result = CallWith(lib, caller);

        wire::DecodedCall expected = sent;
        const deviceops::OpSpec &shape = deviceops::SpecOf(op);
        // Makes the same changes to the expected copy. Inputs stay as sent, so a result that wrote
        // into an input would show as a difference too.
        for (int i = 0; i < shape.argCount; ++i)
            if (shape.args[i].dir != deviceops::ArgDir::In && shape.args[i].sizeArg < 0)
                expected.args[i] = produced.args[i];
            else if (shape.args[i].dir != deviceops::ArgDir::In)
                for (auto &b : expected.args[i].buffer)
                    b = static_cast<uint8_t>(~b);
        EXPECT_EQ(Describe(caller), Describe(expected));
        switch (shape.result) {
        case deviceops::ResultKind::Bool:
            // Only the low byte decides, and any value but 0 becomes exactly 1: raw 0x3704 has the
            // low byte 4 and gives 1, neither 4 nor the whole number.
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
    // 21 counts the bytes after the five of the header: one for the operation, then 4 + 4 + 8 + 4
    // for the arguments. 2 is the frame type and 4 the operation. Numbers go low byte first, so
    // 0x11223344 starts with 0x44 and -2 is FE FF FF FF.
    const Bytes expected = {21,   0, 0, 0, 2, 4, 0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF,
                            0xFF, 0, 0, 0, 0, 0, 0,    0xF8, 0x3F, 7,    0,    0,    0};
    EXPECT_EQ(callFrameOf(args), expected);

    EXPECT_EQ(wire::EncodeHello(), (Bytes{6, 0, 0, 0, 1, 'T', 'L', 'W', 'B', 1, 0}));
    // The temporary frame lives until the whole expression is done, so the pointer is still good
    // inside DecodeHello; 11 is the frame's full size.
    EXPECT_EQ(wire::DecodeHello(wire::EncodeHello(9).data(), 11), 9);
    // Its length 10 is made up of four bytes of code, two bytes of text length and the four
    // letters.
    const Bytes error = wire::EncodeError(wire::ErrCrashed, "boom");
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
        ASSERT_TRUE(decodes(frame)) << deviceops::SpecOf(op).name;
        // Tries every shorter length from an empty frame up to one byte missing, so each field is
        // cut at each of its bytes.
        for (size_t n = 0; n < frame.size(); ++n) {
            Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(decodes(cut)) << deviceops::SpecOf(op).name << " cut to " << n;
            if (n >= wire::kHeaderSize) {
                setLength(cut); // a consistent header does not make a short body whole
                EXPECT_FALSE(decodes(cut)) << deviceops::SpecOf(op).name << " cut to " << n;
            }
        }
        // Tried twice as well: first the header disagrees with the size, then it agrees and the
        // left-over byte itself has to be noticed.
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
    // The length is stored low byte first. The text starts at 13, so the size argument follows at
    // 13 + textLen.
    const size_t textLen = readGroups[11] | readGroups[12] << 8;
    const size_t sizeAt = 13 + textLen;
    // SetManagerCard: 6..9 h, 10 presence, 11..12 length, then the text.
    const Bytes manager = callFrameOf(DistinctArguments(Op::SetManagerCard, 4));

    // Each case starts from a frame that is in order, and spoil breaks it in the way that what
    // describes.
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
             // Keeps the rest of the frame in step: the length says 15, one byte is dropped, the
             // last four bytes are written anew and the header is corrected. What remains to be
             // refused is the size of the block.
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
             // Low byte first, so 0x01, 0x04 is 0x0401. The same 1025 is refused on the sending
             // side in a later test.
             f[sizeAt] = 0x01;
             f[sizeAt + 1] = 0x04; // 1025
         }},
        {"a header announcing more than the limit", write,
         [](Bytes &f) {
             // 0x0000FFFC announces 65532 bytes, which with the five of the header makes 65537.
             f[0] = 0xFC;
             f[1] = 0xFF;
             f[2] = 0;
             f[3] = 0;
         }},
    };
    for (const Case &c : cases) {
        // Several cases share a frame, so each one spoils a copy.
        Bytes f = c.frame;
        c.spoil(f);
        EXPECT_FALSE(decodes(f)) << c.what;
    }

    Bytes huge(wire::kMaxFrame + 1, 0);
    huge[4] = static_cast<uint8_t>(wire::FrameType::Call);
    setLength(huge);
    EXPECT_FALSE(decodes(huge)) << "a frame over the limit";
    // ParseHeader gets no size and judges by the header alone, so a reader can refuse such a frame
    // before it makes room for the body.
    EXPECT_FALSE(wire::ParseHeader(huge.data())) << "a header over the limit";
}

TEST(WireTest, ResultFramesThatDoNotAnswerTheCallAreRefusedAndTouchNothing)
{
    const Op op = Op::ReadICCardEx;
    const wire::DecodedCall sent = DistinctArguments(op, 5);
    // Offsets of the result: 5 operation, 6..9 result, 10 presence of cardNo, 11..12 its size.
    wire::DecodedCall answered = sent;
    // Gives the card number 50 bytes of known content, so a result that was wrongly taken would
    // show in the caller's buffer.
    answered.args[1].buffer.assign(50, 'x');
    const Bytes good = wire::EncodeResult(answered, 1);

    struct Case {
        const char *what;
        // Builds the frame when it is asked for, by changing a copy of good or of answered, so the
        // cases do not affect each other.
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
             // The header is corrected to match, so the extra byte has to be found while the body
             // is read, not by comparing lengths.
             Bytes f = good;
             f.push_back(0);
             setLength(f);
             return f;
         },
         BridgeError::Kind::BadFrame},
        {"an output buffer of another size",
         [&] {
             wire::DecodedCall other = answered;
             // 51 bytes for a buffer of 50: copying them would write past the end of what the
             // caller provided.
             other.args[1].buffer.push_back('y');
             return wire::EncodeResult(other, 1);
         },
         BridgeError::Kind::BadFrame},
        {"an output missing that was asked for",
         [&] {
             wire::DecodedCall other = answered;
             // The caller asked for this output. If the frame were taken, the call would seem to
             // succeed while the value stayed as it was.
             other.args[4].present = false;
             return wire::EncodeResult(other, 1);
         },
         BridgeError::Kind::BadFrame},
        {"an empty answer", [] { return Bytes{}; }, BridgeError::Kind::BadFrame},
        {"an error frame", [] { return wire::EncodeError(wire::ErrCrashed, "access violation"); },
         BridgeError::Kind::Remote},
        {"a broken error frame",
         [] {
             // A cut error frame must not pass for a message from the host, so the kind is
             // BadFrame and not Remote.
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
            // Whatever the cause, the message has to name the operation, so that a report shows
            // which call went wrong.
            EXPECT_NE(std::string(e.what()).find("ReadICCardEx"), std::string::npos) << e.what();
            if (c.kind == BridgeError::Kind::Remote) {
                EXPECT_EQ(e.remoteCode(), wire::ErrCrashed);
                EXPECT_NE(std::string(e.what()).find("access violation"), std::string::npos);
            }
        }
        // Stands after the try block, so it is checked for each case. The whole frame has to be
        // accepted before the first output is written; otherwise a bad end would leave the outputs
        // half filled.
        EXPECT_EQ(Describe(caller), Describe(sent)) << c.what << " wrote into the caller's outputs";
    }
}

TEST(WireTest, ArgumentsOverTheirBoundAreRefusedBeforeAnythingIsSent)
{
    ScriptedWire lib;
    // An empty answer would end in BadFrame, so TooLong can only come from the check made before
    // sending.
    lib.answer = [](const Bytes &) { return Bytes{}; };
    // The bound counts the closing NUL: a text of kTextInMax characters is one too long, and one
    // of kTextInMax - 1 still fits.
    std::string longText(deviceops::kTextInMax, 'a'); // no NUL within the bound
    try {
        lib.SetManagerCard(1, longText.c_str());
        ADD_FAILURE() << "a text over the bound was sent";
    } catch (const BridgeError &e) {
        EXPECT_EQ(e.kind(), BridgeError::Kind::TooLong);
    }
    // Larger than the 1025 announced below, so the size argument is true and the call is refused
    // for the bound alone.
    char buffer[2048] = {};
    try {
        lib.ReadCardManyGroupChecks(1, buffer, 1025, 2);
        ADD_FAILURE() << "a buffer over the bound was sent";
    } catch (const BridgeError &e) {
        EXPECT_EQ(e.kind(), BridgeError::Kind::TooLong);
    }
    EXPECT_EQ(lib.exchanges, 0);

    // The longest text within the bound goes through whole.
    longText.pop_back();
    // Replaces the empty answer, because this call should get through. The frame is decoded again
    // to show that the longest text arrives uncut.
    lib.answer = [&](const Bytes &f) {
        std::optional<wire::DecodedCall> c = wire::DecodeCall(f.data(), f.size());
        EXPECT_TRUE(c);
        EXPECT_EQ(c ? std::string(c->text(1)) : std::string(), longText);
        return c ? wire::EncodeResult(*c, 1) : Bytes{};
    };
    EXPECT_TRUE(lib.SetManagerCard(1, longText.c_str()));
}

TEST(WireTest, TheHostAnswersAMissingFunctionWithAnErrorAndClosesHandlesItself)
{
    // The braces leave every entry empty, as if the library offered no function at all. Dispatch
    // must answer that with an error frame and not call through the empty entry.
    HostFunctions none{};
    wire::DecodedCall call = DistinctArguments(Op::ReadICCard, 6);
    const Bytes answer = wire::Dispatch(call, none);
    const std::optional<wire::RemoteError> e = wire::DecodeError(answer.data(), answer.size());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, wire::ErrMissing);
    EXPECT_NE(e->message.find("ReadICCard"), std::string::npos);

    // Static, so the lambda can set it without a capture; a lambda that captured could not be
    // turned into a plain function pointer.
    static int32_t closed = 0;
    HostFunctions host{};
    host.closeHandle = [](int32_t h) { closed = h; };
    wire::DecodedCall close = DistinctArguments(Op::CloseHandle, 6);
    const Bytes done = wire::Dispatch(close, host);
    // The handle is argument 0. No library function is filled in for this host, so the close must
    // have gone through closeHandle.
    EXPECT_EQ(closed, close.i32(0));
    EXPECT_TRUE(wire::DecodeError(done.data(), done.size()) == std::nullopt);
}

} // namespace
