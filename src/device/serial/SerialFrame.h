// The framing of the serial test library's link to the issuer emulator: one request frame out,
// one answer frame back per operation, over a byte stream that may carry noise or stop at any
// byte. The body of a request is the call as the library host's wire encodes it, so both ends
// take every argument's type, direction and bound from the one operation table; README.md in
// this folder gives the layout. Plain C++17, no Qt, no system calls: the library is cross-built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "device/DeviceOpTable.h"
#include "device/bridge/WireFormat.h"

namespace serial {

using wire::Bytes;

constexpr uint8_t kStart = 0x02;
constexpr size_t kMaxBody = 0xFFFF; // what the u16 length can announce
// The op byte of an answer whose request the emulator could not take.
constexpr uint8_t kRefused = 0;

// start, u16 length of the body, the body (its first byte the operation), the check byte.
Bytes Frame(const Bytes &body);
// XOR of the length's two bytes and every byte of the body.
uint8_t Checksum(const uint8_t *lengthAndBody, size_t size);

// Takes the bytes as they arrive and hands out whole bodies. Bytes before a start byte, and a
// frame whose check byte is wrong or whose body is empty, are skipped: the reader looks for the
// next start byte after the one that failed. A start byte in noise may announce a frame longer
// than what follows; the reader then waits for it, so whoever feeds it clears it once the line
// has been quiet for longer than a frame takes (the library's answer time-out, the emulator's
// quiet time).
class FrameReader {
  public:
    void feed(const uint8_t *data, size_t size);
    std::optional<Bytes> next();
    void clear() { m_pending.clear(); }
    bool holdsPart() const { return !m_pending.empty(); }
    // After next() found nothing: how many more bytes the frame under way needs at least (the
    // start and length first). A reader that asks the port for exactly these is not left waiting
    // for bytes that will never come.
    size_t wanted() const;
    size_t skipped() const { return m_skipped; }

  private:
    Bytes m_pending;
    size_t m_skipped = 0;
};

// --- the library's side ----------------------------------------------------------------------
// The request body of a call (slots as wire::EncodeCall takes them); throws wire::BridgeError
// (TooLong) for an argument over its bound.
Bytes RequestBody(deviceops::Op op, const void *const *slots);

struct Answer {
    int32_t result;    // the C function's result (0 for void)
    int32_t lastError; // the issuer's error code after the call
};
// Checks an answer body against the call, then writes the outputs through the slots. A refusal
// throws wire::BridgeError(Remote), anything else that does not answer the call
// wire::BridgeError(BadFrame); the caller's outputs are then untouched.
Answer DecodeAnswer(deviceops::Op op, const void *const *slots, const Bytes &body);
// The operation an answer body is for (kRefused for a refusal), or nothing for an empty body.
std::optional<uint8_t> AnswerOp(const Bytes &body);

// --- the emulator's side ---------------------------------------------------------------------
std::optional<wire::DecodedCall> DecodeRequest(const Bytes &body, std::string *why = nullptr);
Bytes AnswerBody(const wire::DecodedCall &call, int32_t result, int32_t lastError);
Bytes RefusalBody(const std::string &why);

} // namespace serial
