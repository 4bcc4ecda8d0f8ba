/*
 * Converts operator text to numbers and formats printf-style text. Both integer widths go through
 * parseInteger, which reports failure as an empty optional; the StrTo functions wrap the Try
 * functions and turn that into a UserError quoting the text. StrToIntDef puts a default in its
 * place.
 */
#include "platform/Convert.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "platform/Errors.h"
#include "platform/TL_Consts.h"

namespace {

// Besides bounding decimal values, hi selects the width of hexadecimal ones: the int32_t maximum
// means 32 bits, anything else 64. The digit loop runs to the end of the text, so a trailing blank
// is refused.
std::optional<int64_t> parseInteger(const QString &text, int64_t lo, int64_t hi)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Blanks, a lone sign or a bare prefix have no digits and are refused rather than read as
    // zero.
    if (i >= n)
        return std::nullopt;
    // Accumulate as unsigned 64-bit; hexadecimal may fill all bits (FFFFFFFF is -1 as 32-bit).
    uint64_t v = 0;
    // A negative decimal may be one larger in magnitude than a positive one: for 32 bits the limit
    // is 2147483648 instead of 2147483647.
    const uint64_t limit = base == 10 ? static_cast<uint64_t>(hi) + (negative ? 1 : 0) : ~uint64_t(0);
    for (; i < n; ++i) {
        const ushort c = text[i].unicode();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // Tests before multiplying, so v never passes the limit. With limit 2147483647, v
        // 214748364 and digit 8, (limit - 8) / 10 is 214748363, so 2147483648 is refused; with a
        // minus the limit is one higher and it passes.
        if (v > (limit - d) / base)
            return std::nullopt;
        v = v * base + d;
    }
    int64_t r;
    if (base == 16) {
        // Hexadecimal text names the bit pattern of the target width.
        if (hi == std::numeric_limits<int32_t>::max()) {
            if (v > 0xFFFFFFFFull)
                return std::nullopt;
            r = static_cast<int32_t>(static_cast<uint32_t>(v));
        } else {
            r = static_cast<int64_t>(v);
        }
        if (negative)
            r = -r;
        return r;
    }
    // The magnitude hi + 1 does not fit the signed type at 64 bits, so lo is returned directly
    // instead of being negated.
    if (negative)
        r = v == static_cast<uint64_t>(hi) + 1 ? lo : -static_cast<int64_t>(v);
    else
        r = static_cast<int64_t>(v);
    return r;
}

} // namespace

std::optional<int64_t> TryStrToInt64(const QString &text)
{
    return parseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

std::optional<int32_t> TryStrToInt(const QString &text)
{
    auto v = parseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!v)
        return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<double> TryStrToFloat(const QString &text)
{
    // Blanks at both ends are dropped here, unlike in the integer conversions.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t) {
        // Only plain decimal notation: no "inf", "nan" or hexadecimal floats.
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
              c == QLatin1Char('e') || c == QLatin1Char('E')))
            return std::nullopt;
    }
    bool ok = false;
    double v = t.toDouble(&ok);
    // Text made of allowed characters can still be malformed or out of range, such as "1e999".
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

int32_t StrToInt(const QString &text)
{
    if (auto v = TryStrToInt(text))
        return *v;
    throw UserError(QString::fromUtf8(TL_Consts::sInvalidInteger).arg(text));
}

int64_t StrToInt64(const QString &text)
{
    if (auto v = TryStrToInt64(text))
        return *v;
    throw UserError(QString::fromUtf8(TL_Consts::sInvalidInteger).arg(text));
}

double StrToFloat(const QString &text)
{
    if (auto v = TryStrToFloat(text))
        return *v;
    throw UserError(QString::fromUtf8(TL_Consts::sInvalidFloat).arg(text));
}

int32_t HexStrToInt(const QString &text)
{
    // A sign or a second prefix would slip through the "$" form; hexadecimal digits only.
    bool plain = !text.isEmpty();
    for (QChar c : text)
        plain = plain && QStringLiteral("0123456789abcdefABCDEF").contains(c);
    // "FF" is parsed as "$FF" and gives 255. Nine digits such as "100000000" exceed 32 bits and
    // fall through to the error, which quotes the text without the added "$".
    if (plain)
        if (auto v = TryStrToInt(QLatin1Char('$') + text))
            return *v;
    throw UserError(QString::fromUtf8(TL_Consts::sInvalidInteger).arg(text));
}

int32_t StrToIntDef(const QString &text, int32_t def)
{
    auto v = TryStrToInt(text);
    return v ? *v : def;
}

QString Format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    QByteArray buf(n > 0 ? n : 0, '\0');
    // The extra byte is for the terminating zero, which lands on the one QByteArray keeps behind
    // its data. A formatting error or an empty result gives an empty string.
    if (n > 0)
        std::vsnprintf(buf.data(), static_cast<size_t>(n) + 1, fmt, ap2);
    va_end(ap2);
    return QString::fromUtf8(buf);
}
