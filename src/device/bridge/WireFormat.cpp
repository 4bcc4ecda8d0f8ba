/*
 * Builds and reads the frames that carry device calls between the program and the host. A frame
 * starts with a header of four little-endian length bytes and a type byte; Writer fills it in, and
 * body checks it before a Reader sees the rest. EncodeCall and DecodeResult work on the caller's
 * parameters through slots, DecodeCall and EncodeResult on a DecodedCall. Each pair walks the
 * operation's argument table in the same order, so a change to one side's layout needs the same
 * change on the other.
 */
#include "device/bridge/WireFormat.h"

#include <cstdio>
#include <cstring>

namespace wire {

using deviceops::ArgDir;
using deviceops::ArgSpec;
using deviceops::ArgType;
using deviceops::Op;
using deviceops::OpSpec;

namespace {

// Collects a frame behind a zeroed header. The type is set at once, the length only in finish,
// when the body's size is known.
class Writer {
  public:
    explicit Writer(FrameType type) : m_bytes(kHeaderSize, 0) { m_bytes[4] = static_cast<uint8_t>(type); }
    void u8(uint8_t v) { m_bytes.push_back(v); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void i32(int32_t v) { le(static_cast<uint32_t>(v), 4); }
    void i64(int64_t v) { le(static_cast<uint64_t>(v), 8); }
    // Sends the bit pattern through an integer, so the value arrives exactly and in the same byte
    // order as the other numbers.
    void f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        le(bits, 8);
    }
    void raw(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    Bytes finish()
    {
        // The length leaves the header out: a body of 300 bytes (0x012C) gives 2C 01 00 00. The
        // bytes are then moved out, so a Writer can be finished once.
        const uint32_t body = static_cast<uint32_t>(m_bytes.size() - kHeaderSize);
        for (int i = 0; i < 4; ++i)
            m_bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(body >> (8 * i));
        return std::move(m_bytes);
    }

  private:
    // Lowest byte first, whatever the machine's own order: 0x1234 in two bytes goes out as 34 12.
    void le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    Bytes m_bytes;
};

// Reads a body; every read checks what is left first, and a failed read leaves the reader
// failed for good, so a decoder checks once at the end.
class Reader {
  public:
    Reader(const uint8_t *p, size_t n) : m_p(p), m_left(n) {}
    bool ok() const { return m_ok; }
    // True only when no read failed and nothing is left over, so one test refuses both a frame
    // that is too short and one that is too long.
    bool atEnd() const { return m_ok && m_left == 0; }
    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    // Cut to 32 bits before it becomes signed, so that FF FF FF FF reads as -1 and not as
    // 4294967295.
    int32_t i32() { return static_cast<int32_t>(static_cast<uint32_t>(le(4))); }
    int64_t i64() { return static_cast<int64_t>(le(8)); }
    double f64()
    {
        const uint64_t bits = le(8);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    const uint8_t *take(size_t n)
    {
        // Once failed, even a read that would still fit is refused, because the position no longer
        // means anything. Taking 0 bytes succeeds and gives a non-null pointer, which lets callers
        // tell an empty buffer from a failed read.
        if (!m_ok || n > m_left) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t *p = m_p;
        m_p += n;
        m_left -= n;
        return p;
    }
    void fail() { m_ok = false; }

  private:
    uint64_t le(int n)
    {
        const uint8_t *p = take(static_cast<size_t>(n));
        uint64_t v = 0;
        if (p)
            for (int i = 0; i < n; ++i)
                v |= static_cast<uint64_t>(p[i]) << (8 * i);
        // A failed read gives 0, which is also a valid value; callers must check ok or atEnd
        // before relying on it.
        return v;
    }
    const uint8_t *m_p;
    size_t m_left;
    bool m_ok = true;
};

bool isBuffer(const ArgSpec &a)
{
    return a.type == ArgType::Text || a.type == ArgType::Bytes;
}
bool isScalar(const ArgSpec &a)
{
    return !isBuffer(a);
}
bool goesBack(const ArgSpec &a)
{
    return a.dir != ArgDir::In;
}
// The arguments that can be null, and so travel with a presence byte: buffers of either direction
// and scalars the library writes back. Input scalars are passed by value.
bool isPointer(const ArgSpec &a)
{
    return isBuffer(a) || goesBack(a);
}

// The size an output buffer has, given the value of the argument that sizes it; nothing when
// that value is over the bound. A size of zero or less means an empty buffer.
std::optional<uint16_t> bufferSize(const ArgSpec &a, int32_t sizeValue)
{
    if (a.sizeArg < 0)
        return a.size;
    // With a bound of 64, a value of 65 gives nothing, 64 gives 64, and 0 or -3 gives 0.
    if (sizeValue > static_cast<int32_t>(a.size))
        return std::nullopt;
    return static_cast<uint16_t>(sizeValue > 0 ? sizeValue : 0);
}

std::string opName(Op op)
{
    return deviceops::SpecOf(op).name;
}

// The body of a frame of the given type, or nothing if the frame's header does not match.
std::optional<Reader> body(const uint8_t *frame, size_t size, FrameType type)
{
    // The size is checked before the header is read and before kHeaderSize is subtracted below,
    // which would wrap for a shorter frame.
    if (!frame || size < kHeaderSize || size > kMaxFrame)
        return std::nullopt;
    const std::optional<Header> h = ParseHeader(frame);
    if (!h || h->type != type || h->bodyLength != size - kHeaderSize)
        return std::nullopt;
    return Reader(frame + kHeaderSize, size - kHeaderSize);
}

// A slot holds the address of a parameter. Where the parameter is itself a pointer, it takes this
// one extra step to reach what the caller passed; valueIn reads a parameter passed by value.
template <class T> T *pointerIn(const void *slot)
{
    return *static_cast<T *const *>(slot);
}
template <class T> T valueIn(const void *slot)
{
    return *static_cast<const T *>(slot);
}

} // namespace

std::optional<Header> ParseHeader(const uint8_t *header)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit an int. The caller must supply a whole header.
    const size_t length = static_cast<size_t>(header[0]) | static_cast<size_t>(header[1]) << 8 |
                          static_cast<size_t>(header[2]) << 16 | static_cast<size_t>(header[3]) << 24;
    const uint8_t type = header[4];
    if (type < static_cast<uint8_t>(FrameType::Hello) || type > static_cast<uint8_t>(FrameType::Notice))
        return std::nullopt;
    // Compared this way round because adding the header to an untrusted length could wrap where
    // size_t has 32 bits.
    if (length > kMaxFrame - kHeaderSize)
        return std::nullopt;
    return Header{static_cast<FrameType>(type), length};
}

Bytes EncodeHello(uint16_t version, uint32_t fingerprint)
{
    Writer w(FrameType::Hello);
    w.raw(kMagic, sizeof kMagic);
    w.u16(version);
    if (version >= 2)
        w.u32(fingerprint);
    return w.finish();
}

std::optional<Hello> DecodeHello(const uint8_t *frame, size_t size)
{
    std::optional<Reader> r = body(frame, size, FrameType::Hello);
    if (!r)
        return std::nullopt;
    const uint8_t *magic = r->take(sizeof kMagic);
    Hello hello;
    hello.version = r->u16();
    // The first version carried no fingerprint; a peer of it is still named by its version.
    if (r->ok() && hello.version >= 2)
        hello.fingerprint = r->u32();
    // A failed take leaves magic null; atEnd is then false and memcmp is not reached.
    if (!r->atEnd() || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    // The version itself is not judged here, so that a differing peer can still be named through
    // VersionMismatch.
    return hello;
}

std::string VersionMismatch(const Hello &host, const Hello &program)
{
    // Two five-digit versions and two fingerprints make 87 characters, so the text fits.
    char text[128];
    std::snprintf(text, sizeof text, "host version %u fingerprint 0x%08X, program version %u fingerprint 0x%08X",
                  unsigned(host.version), unsigned(host.fingerprint), unsigned(program.version),
                  unsigned(program.fingerprint));
    return text;
}

Bytes EncodeNotice(NoticeState state)
{
    Writer w(FrameType::Notice);
    w.u8(state);
    return w.finish();
}

std::optional<NoticeState> DecodeNotice(const uint8_t *frame, size_t size)
{
    std::optional<Reader> r = body(frame, size, FrameType::Notice);
    if (!r)
        return std::nullopt;
    const uint8_t state = r->u8();
    if (!r->atEnd() || state > NoticeWindowShown)
        return std::nullopt;
    return static_cast<NoticeState>(state);
}

Bytes EncodeError(uint32_t code, const std::string &message)
{
    Writer w(FrameType::Error);
    w.u32(code);
    // Cut to the limit that DecodeError enforces; a longer message would make the whole frame
    // unreadable to the other end.
    const size_t n = std::min(message.size(), kMaxErrorMessage);
    w.u16(static_cast<uint16_t>(n));
    w.raw(message.data(), n);
    return w.finish();
}

std::optional<RemoteError> DecodeError(const uint8_t *frame, size_t size)
{
    std::optional<Reader> r = body(frame, size, FrameType::Error);
    if (!r)
        return std::nullopt;
    RemoteError e;
    e.code = r->u32();
    const uint16_t n = r->u16();
    if (n > kMaxErrorMessage)
        return std::nullopt;
    const uint8_t *text = r->take(n);
    if (!r->atEnd())
        return std::nullopt;
    e.message.assign(reinterpret_cast<const char *>(text), n);
    return e;
}

// Turns the caller's parameters into a call frame. slots[i] must be the address of the parameter
// that the table lists at i. A text or buffer over its bound throws TooLong, and no frame comes
// out.
Bytes EncodeCall(Op op, const void *const *slots)
{
    const OpSpec &shape = deviceops::SpecOf(op);
    Writer w(FrameType::Call);
    w.u8(static_cast<uint8_t>(op));
    for (int i = 0; i < shape.argCount; ++i) {
        const ArgSpec &a = shape.args[i];
        const void *slot = slots[i];
        if (!isPointer(a)) {
            if (a.type == ArgType::I32)
                w.i32(valueIn<int32_t>(slot));
            else if (a.type == ArgType::F64)
                w.f64(valueIn<double>(slot));
            else
                w.i64(valueIn<int64_t>(slot));
            continue;
        }
        const void *p = pointerIn<const void>(slot);
        // A null pointer is sent as a single 0 with no value behind it, so the host can pass null
        // on to the library.
        w.u8(p ? 1 : 0);
        if (!p)
            continue;
        // The current value is sent for outputs too, so the variable behind the pointer is read
        // even when the library will only write it.
        if (isScalar(a)) {
            if (a.type == ArgType::I32)
                w.i32(*static_cast<const int32_t *>(p));
            else if (a.type == ArgType::F64)
                w.f64(*static_cast<const double *>(p));
            else
                w.i64(*static_cast<const int64_t *>(p));
        } else if (a.dir == ArgDir::In && a.type == ArgType::Text) {
            const char *text = static_cast<const char *>(p);
            size_t n = 0;
            // The bound includes the NUL: with a size of 16, 15 characters pass and a text with no
            // NUL in its first 16 bytes is refused. The NUL is not sent; DecodeCall puts it back.
            while (n < a.size && text[n] != '\0')
                ++n;
            if (n == a.size)
                throw BridgeError(BridgeError::Kind::TooLong, opName(op) + ": the text " + a.name + " is longer than " +
                                                                  std::to_string(a.size - 1) + " bytes");
            w.u16(static_cast<uint16_t>(n));
            w.raw(text, n);
        } else {
            const int32_t sizeValue = a.sizeArg >= 0 ? valueIn<int32_t>(slots[a.sizeArg]) : 0;
            const std::optional<uint16_t> n = bufferSize(a, sizeValue);
            if (!n)
                throw BridgeError(BridgeError::Kind::TooLong, opName(op) + ": the buffer " + a.name + " of " +
                                                                  std::to_string(sizeValue) + " bytes is over " +
                                                                  std::to_string(a.size));
            // The buffer's content goes along even for a pure output, so the caller must own n
            // readable bytes at p.
            w.u16(*n);
            w.raw(p, *n);
        }
    }
    return w.finish();
}

// Checks an answer completely before writing through any of the caller's pointers: a BadFrame or
// Remote error leaves the outputs as they were.
int32_t DecodeResult(Op op, const void *const *slots, const uint8_t *frame, size_t size)
{
    const OpSpec &shape = deviceops::SpecOf(op);
    // An error frame may come in place of any result, so the type byte is looked at first.
    if (size >= kHeaderSize && frame && frame[4] == static_cast<uint8_t>(FrameType::Error)) {
        const std::optional<RemoteError> e = DecodeError(frame, size);
        if (!e)
            throw BridgeError(BridgeError::Kind::BadFrame, opName(op) + ": broken error frame");
        throw BridgeError(BridgeError::Kind::Remote, opName(op) + ": " + e->message, e->code);
    }
    std::optional<Reader> r = body(frame, size, FrameType::Result);
    if (!r)
        throw BridgeError(BridgeError::Kind::BadFrame, opName(op) + ": not a result frame");
    const uint8_t answered = r->u8();
    const int32_t result = r->i32();
    // Where each output's new value starts in the frame; nothing is written until all check out.
    const uint8_t *where[deviceops::kMaxArgs] = {};
    for (int i = 0; i < shape.argCount; ++i) {
        const ArgSpec &a = shape.args[i];
        if (!goesBack(a))
            continue;
        const bool present = pointerIn<const void>(slots[i]) != nullptr;
        // The host echoes which pointers were present. A mismatch means both ends disagree about
        // the layout, so reading on would take bytes for the wrong argument.
        if (r->u8() != (present ? 1 : 0)) {
            r->fail();
            break;
        }
        if (!present)
            continue;
        if (isScalar(a)) {
            where[i] = r->take(a.type == ArgType::I32 ? 4 : 8);
        } else {
            const int32_t sizeValue = a.sizeArg >= 0 ? valueIn<int32_t>(slots[a.sizeArg]) : 0;
            const std::optional<uint16_t> expected = bufferSize(a, sizeValue);
            // The size is worked out again from the caller's own arguments and must match exactly,
            // so the later copy cannot write beyond what the caller asked for.
            if (!expected || r->u16() != *expected) {
                r->fail();
                break;
            }
            where[i] = r->take(*expected);
        }
    }
    if (!r->atEnd() || answered != static_cast<uint8_t>(op))
        throw BridgeError(BridgeError::Kind::BadFrame, opName(op) + ": the result frame does not answer the call");

    for (int i = 0; i < shape.argCount; ++i) {
        const ArgSpec &a = shape.args[i];
        // Null for inputs and for outputs the caller passed as null. An empty buffer has a
        // non-null place here and copies 0 bytes.
        if (!where[i])
            continue;
        Reader v(where[i], a.type == ArgType::I32 ? 4 : 8);
        switch (a.type) {
        case ArgType::I32: *pointerIn<int32_t>(slots[i]) = v.i32(); break;
        case ArgType::F64: *pointerIn<double>(slots[i]) = v.f64(); break;
        case ArgType::I64: *pointerIn<int64_t>(slots[i]) = v.i64(); break;
        case ArgType::Text:
        case ArgType::Bytes: {
            const int32_t sizeValue = a.sizeArg >= 0 ? valueIn<int32_t>(slots[a.sizeArg]) : 0;
            // The sizing argument is passed by value, so writing the outputs does not change it,
            // and the first pass has already shown that this size exists.
            std::memcpy(pointerIn<void>(slots[i]), where[i], *bufferSize(a, sizeValue));
            break;
        }
        }
    }
    return result;
}

// Rebuilds a call from bytes that may be malformed. Nothing is returned unless the frame has
// exactly the operation's layout; why, when given, receives the reason.
std::optional<DecodedCall> DecodeCall(const uint8_t *frame, size_t size, std::string *why)
{
    auto refuse = [why](const std::string &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    std::optional<Reader> r = body(frame, size, FrameType::Call);
    if (!r)
        return refuse("not a call frame");
    const uint8_t op = r->u8();
    // A failed read gives 0, which could pass for an operation, so ok is asked first.
    if (!r->ok() || !deviceops::IsOp(op))
        return refuse("unknown operation");
    DecodedCall call;
    call.op = static_cast<Op>(op);
    const OpSpec &shape = deviceops::SpecOf(call.op);
    for (int i = 0; i < shape.argCount && r->ok(); ++i) {
        const ArgSpec &a = shape.args[i];
        DecodedCall::Arg &arg = call.args[i];
        if (isPointer(a)) {
            const uint8_t present = r->u8();
            if (present > 1)
                return refuse(std::string("bad presence of ") + a.name);
            arg.present = present == 1;
            if (!arg.present)
                continue;
        }
        if (isScalar(a)) {
            if (a.type == ArgType::I32)
                arg.i32 = r->i32();
            else if (a.type == ArgType::F64)
                arg.f64 = r->f64();
            else
                arg.i64 = r->i64();
            continue;
        }
        const uint16_t n = r->u16();
        if (a.dir == ArgDir::In && a.type == ArgType::Text) {
            // Leaves room for the NUL appended below, the same limit as in EncodeCall.
            if (n >= a.size)
                return refuse(std::string("text too long: ") + a.name);
        } else {
            // The sizing argument comes later in some operations, so it is checked below.
            if (a.sizeArg < 0 && n != a.size)
                return refuse(std::string("wrong size of ") + a.name);
            if (n > a.size)
                return refuse(std::string("buffer too large: ") + a.name);
        }
        const uint8_t *p = r->take(n);
        if (!p)
            break;
        arg.buffer.assign(p, p + n);
        if (a.dir == ArgDir::In && a.type == ArgType::Text) {
            // The library would stop at an inner NUL and see a shorter text than the one sent.
            if (std::memchr(p, 0, n))
                return refuse(std::string("NUL inside the text ") + a.name);
            arg.buffer.push_back(0);
        }
    }
    // Must come before the size check below: a frame cut short leaves later arguments at their
    // defaults.
    if (!r->atEnd())
        return refuse("frame length does not match the operation");
    for (int i = 0; i < shape.argCount; ++i) {
        const ArgSpec &a = shape.args[i];
        if (a.sizeArg < 0 || !call.args[i].present)
            continue;
        const std::optional<uint16_t> n = bufferSize(a, call.args[a.sizeArg].i32);
        // A sizing argument of 32 with 16 bytes sent is refused, since the library would be told
        // of room the buffer does not have. An argument of -1 goes with an empty buffer.
        if (!n || *n != call.args[i].buffer.size())
            return refuse(std::string("buffer size does not match its argument: ") + a.name);
    }
    return call;
}

// Sends back the outputs alone, each with the presence byte DecodeResult compares. Buffers must
// already be cut back to the size they came with, or the caller refuses the frame.
Bytes EncodeResult(const DecodedCall &call, int32_t result)
{
    const OpSpec &shape = deviceops::SpecOf(call.op);
    Writer w(FrameType::Result);
    w.u8(static_cast<uint8_t>(call.op));
    w.i32(result);
    for (int i = 0; i < shape.argCount; ++i) {
        const ArgSpec &a = shape.args[i];
        const DecodedCall::Arg &arg = call.args[i];
        if (!goesBack(a))
            continue;
        w.u8(arg.present ? 1 : 0);
        if (!arg.present)
            continue;
        switch (a.type) {
        case ArgType::I32: w.i32(arg.i32); break;
        case ArgType::F64: w.f64(arg.f64); break;
        case ArgType::I64: w.i64(arg.i64); break;
        case ArgType::Text:
        case ArgType::Bytes:
            w.u16(static_cast<uint16_t>(arg.buffer.size()));
            w.raw(arg.buffer.data(), arg.buffer.size());
            break;
        }
    }
    return w.finish();
}

} // namespace wire
