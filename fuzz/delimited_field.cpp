// GetDelimitedField on any text, field number and separator: the "Models.ini" value lookup runs
// it on every line of a file the operator may have edited by hand.
#include "FuzzCheck.h"
#include "device/DeviceSession.h"

#include <string>

namespace {

bool blank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Field numbers -2 to 13: below 1 there is no field, and few lines have more than a dozen.
    const int n = static_cast<int>(data[0] % 16) - 2;
    const char sep = static_cast<char>(data[1]);
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);

    const std::string field = GetDelimitedField(text, n, sep);

    FUZZ_CHECK(field.size() <= text.size());
    FUZZ_CHECK(text.find(field) != std::string::npos);
    FUZZ_CHECK(field.empty() || (!blank(field.front()) && !blank(field.back())));
    if (n < 1)
        FUZZ_CHECK(field.empty());
    // A field lies between two separators, so it holds none.
    FUZZ_CHECK(field.find(sep) == std::string::npos);
    size_t separators = 0;
    for (const char c : text)
        separators += c == sep;
    if (n >= 1 && separators < static_cast<size_t>(n - 1))
        FUZZ_CHECK(field.empty());
    return 0;
}
