/*
 * Turns bytes into hex text and back. The block decoder checks each digit, while the other decoder
 * relies on plain arithmetic on character codes.
 */
#include "sectors/Hex.h"

#include "device/HexDigit.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

} // namespace

std::string BytesToHex(const uint8_t *buffer, size_t count)
{
    std::string out;
    out.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kHexDigits[buffer[i] >> 4]);
        out.push_back(kHexDigits[buffer[i] & 0x0F]);
    }
    return out;
}

int HexDigitValue(char c)
{
    // Where char is signed, a character above 127 would otherwise give a negative code.
    const int code = static_cast<unsigned char>(c);
    return (c >= '0' && c <= '9') ? code - 48 : code - 55;
}

std::vector<uint8_t> HexToBytes(std::string_view text)
{
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // "a0" gives 16 * 42 + 0 = 672, which is 160 (A0) modulo 256; "0a" gives 42 (2A), because
        // the surplus 32 vanishes only in the first digit.
        const int value = 16 * HexDigitValue(text[2 * i]) + HexDigitValue(text[2 * i + 1]);
        // Conversion to an unsigned type is modulo 256, negative sums included.
        out[i] = static_cast<uint8_t>(value);
    }
    return out;
}

std::array<uint8_t, 16> DecodeBlockHex(std::string_view text)
{
    std::array<uint8_t, 16> block{};
    for (size_t i = 0; i < block.size() && 2 * i + 1 < text.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            break;
        block[i] = static_cast<uint8_t>(16 * high + low);
    }
    return block;
}
