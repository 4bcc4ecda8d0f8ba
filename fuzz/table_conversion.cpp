// The four table conversions on any text. Each keeps the input's length, because the card's name
// field is sized for the text before conversion; GB2312 pairs never take in an ASCII byte, and the
// character tables touch only the unified Han block they cover.
#include "FuzzCheck.h"
#include "cards/GB2Big5.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    const std::string big5 = GBToBig5ByTable(bytes);
    FUZZ_CHECK(big5.size() == bytes.size());
    for (size_t i = 0; i < size; ++i) {
        if (data[i] < 0x80)
            FUZZ_CHECK(big5[i] == bytes[i]);
    }
    FUZZ_CHECK(Big5ToGBByTable(bytes).size() == bytes.size());

    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    for (const std::u16string &converted : {ToSimplified(text), ToTraditional(text)}) {
        FUZZ_CHECK(converted.size() == text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] < 0x4E00 || text[i] > 0x9FA5)
                FUZZ_CHECK(converted[i] == text[i]);
        }
    }
    return 0;
}
