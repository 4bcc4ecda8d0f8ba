#include "device/serial/SerialFrame.h"

#include <algorithm>
#include <cstring>

namespace serial {

namespace {

constexpr size_t kFrameOverhead = 4; // start, length, check byte
constexpr size_t kErrorCodeSize = 4; // the i32 after an answer's result body

Bytes withoutWireHeader(const Bytes &frame)
{
    return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(wire::kHeaderSize), frame.end());
}

Bytes withWireHeader(wire::FrameType type, const uint8_t *body, size_t size)
{
    Bytes frame(wire::kHeaderSize + size);
    const uint32_t n = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        frame[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    frame[4] = static_cast<uint8_t>(type);
    if (size)
        std::memcpy(frame.data() + wire::kHeaderSize, body, size);
    return frame;
}

int32_t i32At(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<int32_t>(v);
}

void putI32(Bytes &out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

uint8_t Checksum(const uint8_t *lengthAndBody, size_t size)
{
    uint8_t x = 0;
    for (size_t i = 0; i < size; ++i)
        x ^= lengthAndBody[i];
    return x;
}

Bytes Frame(const Bytes &body)
{
    if (body.empty() || body.size() > kMaxBody)
        throw wire::BridgeError(wire::BridgeError::Kind::TooLong, "a serial frame holds 1 to 65535 bytes");
    // Sized once and filled in place (GCC 12 at -O3 misreads a reserve followed by push_back).
    Bytes frame(body.size() + kFrameOverhead);
    frame[0] = kStart;
    frame[1] = static_cast<uint8_t>(body.size());
    frame[2] = static_cast<uint8_t>(body.size() >> 8);
    std::copy(body.begin(), body.end(), frame.begin() + 3);
    frame.back() = Checksum(frame.data() + 1, frame.size() - 2);
    return frame;
}

void FrameReader::feed(const uint8_t *data, size_t size)
{
    m_pending.insert(m_pending.end(), data, data + size);
}

std::optional<Bytes> FrameReader::next()
{
    for (;;) {
        auto start = std::find(m_pending.begin(), m_pending.end(), kStart);
        m_skipped += static_cast<size_t>(start - m_pending.begin());
        m_pending.erase(m_pending.begin(), start);
        if (m_pending.size() < 3)
            return std::nullopt;
        const size_t length = m_pending[1] | (static_cast<size_t>(m_pending[2]) << 8);
        if (length == 0) {
            m_pending.erase(m_pending.begin());
            ++m_skipped;
            continue;
        }
        if (m_pending.size() < length + kFrameOverhead)
            return std::nullopt;
        if (Checksum(m_pending.data() + 1, length + 2) != m_pending[length + 3]) {
            // Not a frame after all (or one damaged on the line): try the next start byte.
            m_pending.erase(m_pending.begin());
            ++m_skipped;
            continue;
        }
        Bytes body(m_pending.begin() + 3, m_pending.begin() + 3 + static_cast<std::ptrdiff_t>(length));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(length + kFrameOverhead));
        return body;
    }
}

size_t FrameReader::wanted() const
{
    if (m_pending.size() < 3)
        return 3 - m_pending.size();
    const size_t length = m_pending[1] | (static_cast<size_t>(m_pending[2]) << 8);
    const size_t whole = length + kFrameOverhead;
    return whole > m_pending.size() ? whole - m_pending.size() : 1;
}

Bytes RequestBody(deviceops::Op op, const void *const *slots)
{
    return withoutWireHeader(wire::EncodeCall(op, slots));
}

std::optional<uint8_t> AnswerOp(const Bytes &body)
{
    if (body.empty())
        return std::nullopt;
    return body[0];
}

Answer DecodeAnswer(deviceops::Op op, const void *const *slots, const Bytes &body)
{
    using Kind = wire::BridgeError::Kind;
    if (!body.empty() && body[0] == kRefused) {
        const size_t n = body.size() >= 3 ? (body[1] | (static_cast<size_t>(body[2]) << 8)) : 0;
        if (body.size() != 3 + n)
            throw wire::BridgeError(Kind::BadFrame, "a refusal of the wrong length");
        throw wire::BridgeError(Kind::Remote, std::string(body.begin() + 3, body.end()));
    }
    if (body.size() < 1 + kErrorCodeSize)
        throw wire::BridgeError(Kind::BadFrame, "an answer too short to carry its error code");
    const size_t resultSize = body.size() - kErrorCodeSize;
    const Bytes frame = withWireHeader(wire::FrameType::Result, body.data(), resultSize);
    Answer a;
    a.result = wire::DecodeResult(op, slots, frame.data(), frame.size());
    a.lastError = i32At(body.data() + resultSize);
    return a;
}

std::optional<wire::DecodedCall> DecodeRequest(const Bytes &body, std::string *why)
{
    const Bytes frame = withWireHeader(wire::FrameType::Call, body.data(), body.size());
    return wire::DecodeCall(frame.data(), frame.size(), why);
}

Bytes AnswerBody(const wire::DecodedCall &call, int32_t result, int32_t lastError)
{
    Bytes body = withoutWireHeader(wire::EncodeResult(call, result));
    putI32(body, lastError);
    return body;
}

Bytes RefusalBody(const std::string &why)
{
    const size_t n = std::min<size_t>(why.size(), wire::kMaxErrorMessage);
    Bytes body(3 + n);
    body[0] = kRefused;
    body[1] = static_cast<uint8_t>(n);
    body[2] = static_cast<uint8_t>(n >> 8);
    if (n)
        std::memcpy(body.data() + 3, why.data(), n);
    return body;
}

} // namespace serial
