// SplitFields on any line, highest index and separator, in both forms (8-bit text and the
// QStringView form). The field array holds exactly highestIndex + 1 entries on the heap, so a
// field taken beyond them is an overflow the address sanitizer reports.
#include "FuzzCheck.h"
#include "batch/CardListFile.h"

#include <QString>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The fields as the rule gives them: the text cut at every separator, a separator at the very
// end giving no empty last field, at most h + 1 taken.
std::vector<std::string_view> expectedFields(std::string_view text, int h, char sep)
{
    std::vector<std::string_view> out;
    if (text.empty() || h < 0)
        return out;
    size_t start = 0;
    for (;;) {
        const size_t p = text.find(sep, start);
        if (p == std::string_view::npos) {
            if (start < text.size())
                out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    if (out.size() > static_cast<size_t>(h) + 1)
        out.resize(static_cast<size_t>(h) + 1);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int h = static_cast<int>(data[0] % 10) - 2; // -2 to 7
    const char sep = static_cast<char>(data[1]);
    const std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);
    const size_t fieldCount = h < 0 ? 0 : static_cast<size_t>(h) + 1;

    const std::vector<std::string_view> want = expectedFields(text, h, sep);

    auto fields = std::make_unique<std::string_view[]>(fieldCount);
    const bool taken = SplitFields(text, fields.get(), h, sep);
    FUZZ_CHECK(taken == !want.empty());
    for (size_t k = 0; k < fieldCount; ++k)
        FUZZ_CHECK(fields[k] == (k < want.size() ? want[k] : std::string_view()));

    const QString wide = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    auto wideFields = std::make_unique<QStringView[]>(fieldCount);
    const bool wideTaken = SplitFields(QStringView(wide), wideFields.get(), h, QChar::fromLatin1(sep));
    FUZZ_CHECK(wideTaken == taken);
    for (size_t k = 0; k < fieldCount; ++k) {
        const std::string_view w = k < want.size() ? want[k] : std::string_view();
        FUZZ_CHECK(wideFields[k] == QString::fromLatin1(w.data(), static_cast<qsizetype>(w.size())));
    }
    return 0;
}
