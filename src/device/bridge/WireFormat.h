// The framing between the program and a host process that loads the maker's library: a hello
// of both sides first, then one call frame out and one result (or error) frame back per
// operation. Every frame is checked against the operation table before anything is trusted;
// README.md in this folder describes the layout. Plain C++17, no Qt: the host is cross-built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/DeviceOpTable.h"

namespace wire {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVersion = 2;
constexpr uint8_t kMagic[4] = {'T', 'L', 'W', 'B'};
constexpr size_t kHeaderSize = 5;       // u32 length of the body, u8 type
constexpr size_t kMaxFrame = 64 * 1024; // header included
constexpr size_t kMaxErrorMessage = 1024;

enum class FrameType : uint8_t { Hello = 1, Call = 2, Result = 3, Error = 4, Notice = 5 };

// The state a notice frame carries (host to program, during a call, before its answer).
enum NoticeState : uint8_t {
    NoticeWindowGone = 0,  // the library shows no window any more: the time-out runs again, in full
    NoticeWindowShown = 1, // the library shows a window and waits for the operator: no time-out
};

// Codes of error frames the host sends.
enum ErrorCode : uint32_t {
    ErrBadFrame = 1, // the host could not decode a call
    ErrCrashed = 2,  // the library raised a structured exception; the host ends
    ErrMissing = 3,  // the library lacks the function
    ErrVersion = 4,  // the two sides speak different versions or operation tables
    ErrOverrun = 5,  // the library wrote past an output buffer; the host ends
    ErrLoad = 6,     // the library cannot be loaded (names a missing DLL it imports)
};

class BridgeError : public std::runtime_error {
  public:
    enum class Kind {
        BadFrame,  // a frame that breaks the format or does not answer the call
        Remote,    // the host answered with an error frame
        TooLong,   // an argument over its bound; nothing was sent
        Transport, // the pipe or the process failed (raised by transports)
    };
    BridgeError(Kind kind, const std::string &what, uint32_t remoteCode = 0)
        : std::runtime_error(what), m_kind(kind), m_remoteCode(remoteCode)
    {
    }
    Kind kind() const { return m_kind; }
    uint32_t remoteCode() const { return m_remoteCode; }

  private:
    Kind m_kind;
    uint32_t m_remoteCode;
};

// For a transport reading a frame: the type and body length a header announces, or nothing
// when the header is not one of ours (unknown type, body over the limit).
struct Header {
    FrameType type;
    size_t bodyLength;
};
std::optional<Header> ParseHeader(const uint8_t *header /* kHeaderSize bytes */);

// A fingerprint of an operation table: FNV-1a over every operation's number, name, result and
// each argument's type, direction, size and sizing argument. Two builds whose frames could mean
// different calls have different fingerprints; argument names do not count.
constexpr uint32_t TableFingerprint(const deviceops::OpSpec *ops, int count)
{
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t byte) {
        h ^= byte & 0xFF;
        h *= 16777619u;
    };
    for (int i = 0; i < count; ++i) {
        const deviceops::OpSpec &op = ops[i];
        mix(static_cast<uint32_t>(i + 1));
        for (const char *c = op.name; *c; ++c)
            mix(static_cast<uint8_t>(*c));
        mix(0);
        mix(static_cast<uint32_t>(op.result));
        mix(op.argCount);
        for (int a = 0; a < op.argCount; ++a) {
            const deviceops::ArgSpec &arg = op.args[a];
            mix(static_cast<uint32_t>(arg.type));
            mix(static_cast<uint32_t>(arg.dir));
            mix(arg.size);
            mix(static_cast<uint32_t>(arg.size) >> 8);
            mix(static_cast<uint32_t>(static_cast<uint8_t>(arg.sizeArg)));
        }
    }
    return h;
}
constexpr uint32_t kTableFingerprint = TableFingerprint(deviceops::kOps, deviceops::kOpCount);

struct Hello {
    uint16_t version = 0;
    uint32_t fingerprint = 0; // 0 from a peer of version 1, which sent none
};
Bytes EncodeHello(uint16_t version = kVersion, uint32_t fingerprint = kTableFingerprint);
// What a hello frame carries; nothing if the frame is not a whole, valid hello.
std::optional<Hello> DecodeHello(const uint8_t *frame, size_t size);
// Whether a peer's hello is this build's own.
inline bool SameBuild(const Hello &peer)
{
    return peer.version == kVersion && peer.fingerprint == kTableFingerprint;
}
// The message of error 4 (ErrVersion): both sides' figures, the host's first.
std::string VersionMismatch(const Hello &host, const Hello &program);

// A notice frame (see NoticeState); DecodeNotice gives nothing for anything but a whole notice
// whose state is 0 or 1.
Bytes EncodeNotice(NoticeState state);
std::optional<NoticeState> DecodeNotice(const uint8_t *frame, size_t size);

Bytes EncodeError(uint32_t code, const std::string &message);
struct RemoteError {
    uint32_t code;
    std::string message;
};
std::optional<RemoteError> DecodeError(const uint8_t *frame, size_t size);

// --- the program's side ----------------------------------------------------------------------
// slots[i] is the address of the operation's i-th parameter, as the operation received it (so
// for an output, the address of the caller's pointer). Throws BridgeError(TooLong) for an input
// text without its NUL within the bound, or a size argument over its buffer's bound.
Bytes EncodeCall(deviceops::Op op, const void *const *slots);
// Checks a result frame against the call and only then writes the outputs through the slots;
// returns the C function's result (0 for void). An error frame becomes BridgeError(Remote),
// anything malformed BridgeError(BadFrame); the caller's buffers are then untouched.
int32_t DecodeResult(deviceops::Op op, const void *const *slots, const uint8_t *frame, size_t size);

// --- the host's side -------------------------------------------------------------------------
// A call as decoded by the host: the storage the library's function is called with. Outputs
// start with the caller's values and are sent back after the call.
class DecodedCall {
  public:
    deviceops::Op op = deviceops::Op::GetRecentErrCode;

    struct Arg {
        bool present = true; // false: the caller passed a null pointer
        int32_t i32 = 0;
        double f64 = 0;
        int64_t i64 = 0;
        Bytes buffer;      // texts in carry their NUL
        uint8_t spare = 0; // where an empty buffer points: a library gets a pointer, never null
        uint8_t *data() { return buffer.empty() ? &spare : buffer.data(); }
        const uint8_t *data() const { return buffer.empty() ? &spare : buffer.data(); }
    };
    Arg args[deviceops::kMaxArgs];

    // The accessors the generated dispatch calls with (see DeviceOps.inc, "unpack").
    int32_t i32(int i) const { return args[i].i32; }
    double f64(int i) const { return args[i].f64; }
    int32_t *i32p(int i) { return args[i].present ? &args[i].i32 : nullptr; }
    double *f64p(int i) { return args[i].present ? &args[i].f64 : nullptr; }
    int64_t *i64p(int i) { return args[i].present ? &args[i].i64 : nullptr; }
    const char *text(int i) const { return args[i].present ? reinterpret_cast<const char *>(args[i].data()) : nullptr; }
    const uint8_t *bytes(int i) const { return args[i].present ? args[i].data() : nullptr; }
    char *textOut(int i) { return args[i].present ? reinterpret_cast<char *>(args[i].data()) : nullptr; }
    uint8_t *bytesOut(int i) { return args[i].present ? args[i].data() : nullptr; }
};

// A call frame, whole; nothing, with the reason in *why, if it breaks the format in any way.
std::optional<DecodedCall> DecodeCall(const uint8_t *frame, size_t size, std::string *why = nullptr);
// The result frame of a call after the library ran it.
Bytes EncodeResult(const DecodedCall &call, int32_t result);

} // namespace wire
