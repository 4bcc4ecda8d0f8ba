#include "settings/Scrambler.h"

#include "sectors/Hex.h"

#include <string_view>
#include <vector>

namespace {

// Computed in 32 bits: (k + c) × multiplier does not fit an int, and the result is wanted
// modulo 65536 anyway.
uint16_t nextKey(uint16_t key, uint8_t c)
{
    return static_cast<uint16_t>((uint32_t{key} + c) * kScrambleMultiplier + kScrambleAddend);
}

} // namespace

QByteArray ScramblePassword(const QByteArray &text, uint16_t seed)
{
    uint16_t key = seed;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(text.size()));
    for (const char ch : text) {
        const auto s = static_cast<uint8_t>(ch);
        const auto c = static_cast<uint8_t>(s ^ (key >> 8));
        key = nextKey(key, c);
        // c is zero exactly when the character equals the key's upper byte; it is then stored as
        // it stands, and the reader recognises the case by the same equality.
        out.push_back(c == 0 ? s : c);
    }
    return QByteArray::fromStdString(BytesToHex(out.data(), out.size()));
}

QByteArray UnscramblePassword(const QByteArray &stored, uint16_t seed)
{
    const std::vector<uint8_t> bytes =
        HexToBytes(std::string_view(stored.constData(), static_cast<size_t>(stored.size())));
    uint16_t key = seed;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const uint8_t v : bytes) {
        const auto x = static_cast<uint8_t>(v ^ (key >> 8));
        if (x == 0) {
            out.append(static_cast<char>(v));
            key = nextKey(key, 0);
        } else {
            out.append(static_cast<char>(x));
            key = nextKey(key, v);
        }
    }
    return out;
}
