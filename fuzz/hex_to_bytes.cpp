// HexToBytes, the decoder of the scrambled keys in the settings file, on any text: one byte per
// pair of characters, whatever the characters, and BytesToHex's digits read back exactly.
#include "FuzzCheck.h"
#include "sectors/Hex.h"

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::vector<uint8_t> bytes = HexToBytes(text);
    FUZZ_CHECK(bytes.size() == size / 2);

    const std::string hex = BytesToHex(data, size);
    FUZZ_CHECK(hex.size() == 2 * size);
    FUZZ_CHECK(HexToBytes(hex) == std::vector<uint8_t>(data, data + size));
    for (const char c : hex) {
        const int v = HexDigitValue(c);
        FUZZ_CHECK(v >= 0 && v <= 15);
    }
    return 0;
}
