/*
 * Converts between QString and 8-bit text by way of codePages(). to8Bit() and from8Bit() bypass
 * the code page for pure ASCII, while toCodePage() and fromCodePage() send all but empty text
 * through it. An empty conversion result means failure: three of the functions then fall back to
 * Latin-1, and toCodePage() hands the empty result on.
 */
#include "platform/SystemText.h"

#include "cards/CodePage.h"

#include <algorithm>

std::string to8Bit(const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const std::string out = codePages().fromWide(text.toStdU16String(), 0, '?');
        if (!out.empty())
            return out;
    }
    // Reached by pure ASCII and by text whose conversion came back empty.
    return text.toLatin1().toStdString();
}

QByteArray toCodePage(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    const std::string bytes = codePages().fromWide(text.toStdU16String(), 0, '?');
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString fromCodePage(std::string_view bytes)
{
    if (bytes.empty())
        return QString();
    const std::u16string wide = codePages().toWide(std::string(bytes), 0);
    return wide.empty() ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                        : QString::fromStdU16String(wide);
}

QString from8Bit(std::string_view bytes)
{
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        const std::u16string wide = codePages().toWide(std::string(bytes), 0);
        if (!wide.empty())
            return QString::fromStdU16String(wide);
    }
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
