/*
 * Converts holder names between UTF-16 or system code page text and the card's GB2312 bytes,
 * choosing the route by whether code page 936 is the system's own, merely available, or absent.
 */
#include "cards/CardNames.h"

#include "cards/CodePage.h"
#include "cards/GB2Big5.h"

std::string CardNameToLocal(const std::u16string &name)
{
    const CodePageProvider &cp = codePages();
    if (cp.systemCodePage() == 936)
        return WideToCodePage(ToSimplified(name), 0, '?');
    if (cp.isValidCodePage(936))
        return WideToCodePage(ToSimplified(name), 936, '?');
    // No GB2312 converter on this machine: go through Big5 and the pair table instead.
    return Big5ToGBByTable(WideToCodePage(ToTraditional(name), 950, '?'));
}

std::string CardNameFromLocal(const std::string &bytes)
{
    const CodePageProvider &cp = codePages();
    // The card's bytes are display text already here.
    if (cp.systemCodePage() == 936)
        return bytes;
    if (cp.isValidCodePage(936))
        return WideToCodePage(ToTraditional(CodePageToWide(bytes, 936)), 0, '?');
    return GBToBig5(bytes);
}
