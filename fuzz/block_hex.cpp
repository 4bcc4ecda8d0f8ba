// DecodeBlockHex, the decoder of a sector page's block field, on any text: at most 16 bytes, the
// leading pairs of hex digits in either case, zeros from the first pair that is not one.
#include "FuzzCheck.h"
#include "sectors/Hex.h"

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace {

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::array<uint8_t, 16> block = DecodeBlockHex(text);

    size_t pairs = 0;
    while (pairs < 16 && 2 * pairs + 1 < size && isHex(text[2 * pairs]) && isHex(text[2 * pairs + 1]))
        ++pairs;
    const std::string hex = BytesToHex(block.data(), block.size());
    for (size_t i = 0; i < 2 * pairs; ++i)
        FUZZ_CHECK(hex[i] == std::toupper(static_cast<unsigned char>(text[i])));
    for (size_t i = pairs; i < block.size(); ++i)
        FUZZ_CHECK(block[i] == 0);
    return 0;
}
