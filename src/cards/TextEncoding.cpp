#include "cards/TextEncoding.h"

#include "cards/CodePage.h"

#include <cstring>

namespace {

// Eight bytes at a time where a long text holds nothing but ASCII.
inline uint64_t word8(const uint8_t *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The character of a well-formed three-byte sequence at p whose lead byte allows any
// continuation bytes (all but E0, overlong below A0, and ED, the surrogates from A0), as
// DecodeUtf8Char reads it; 0 for anything else. The characters of Chinese names are such
// sequences, and this is their short way.
inline char32_t threeByteChar(const uint8_t *p, const uint8_t *end)
{
    const uint8_t b0 = p[0];
    if (b0 < 0xE1 || b0 > 0xEF || b0 == 0xED || end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
        return 0;
    return char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
}

// The first byte at or after p that is not ASCII, or end; eight bytes at a time where it can.
const uint8_t *skipAscii(const uint8_t *p, const uint8_t *end)
{
    while (p < end) {
        if (end - p >= 8 && (word8(p) & kHighs) == 0)
            p += 8;
        else if (*p < 0x80)
            ++p;
        else
            break;
    }
    return p;
}

enum class Utf8Reading { Invalid, Plausible, Implausible };

constexpr char32_t kMiddleDot = 0x00B7;

bool isAsciiLetter(char32_t cp)
{
    return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
}

// Accented letters of the Latin alphabets: José, Lü, Nguyễn.
bool isLatinLetter(char32_t cp)
{
    return (cp >= 0x00C0 && cp <= 0x024F && cp != 0x00D7 && cp != 0x00F7) || (cp >= 0x1E00 && cp <= 0x1EFF);
}

bool isIdeographic(char32_t cp)
{
    return cp >= 0x2E80 && IsPlausibleTextChar(cp);
}

// The two-byte UTF-8 letters é (C3 A9) and í (C3 AD) are also GB2312 pairs (茅, 铆), and the
// middle dot (C2 B7) is 路: such characters make the UTF-8 reading plausible only where they
// stand as in text of that reading. An accented letter belongs to a word that also holds a plain
// Latin letter ("José", not "é" alone); a middle dot stands beside an ideograph (阿依古丽·买买提)
// or between two letters (Jean·Paul). Called only on well-formed UTF-8.
Utf8Reading readUtf8InContext(const uint8_t *p, const uint8_t *end)
{
    bool ok;
    char32_t prev = 0;
    char32_t cur = 0;
    size_t length = DecodeUtf8Char(p, end, cur, ok);
    bool wordHasAscii = false;
    bool wordHasAccent = false;
    while (p < end) {
        const uint8_t *q = p + length;
        char32_t next = 0;
        size_t nextLength = 0;
        if (q < end)
            nextLength = DecodeUtf8Char(q, end, next, ok);
        const auto isLetter = [](char32_t c) { return isAsciiLetter(c) || isLatinLetter(c); };
        if (isLetter(cur) || cur == kMiddleDot) {
            wordHasAscii = wordHasAscii || isAsciiLetter(cur);
            wordHasAccent = wordHasAccent || isLatinLetter(cur);
        } else {
            if (wordHasAccent && !wordHasAscii)
                return Utf8Reading::Implausible;
            wordHasAscii = wordHasAccent = false;
        }
        if (cur == kMiddleDot && !isIdeographic(prev) && !isIdeographic(next) && !(isLetter(prev) && isLetter(next)))
            return Utf8Reading::Implausible;
        prev = cur;
        cur = next;
        p = q;
        length = nextLength;
    }
    return wordHasAccent && !wordHasAscii ? Utf8Reading::Implausible : Utf8Reading::Plausible;
}

// Whether every character of well-formed UTF-8 [p, end) is plausible on its own: nothing for
// readUtf8InContext to judge. Invalid where the bytes are not well-formed.
Utf8Reading readPlainUtf8(const uint8_t *p, const uint8_t *end, bool &onlyLatin)
{
    bool context = false;
    while (p < end) {
        p = skipAscii(p, end);
        if (p == end)
            break;
        if (const char32_t c = threeByteChar(p, end); c >= 0x4E00 && c <= 0x9FFF) {
            p += 3; // a Chinese character: plausible
            continue;
        }
        char32_t cp;
        bool ok;
        p += DecodeUtf8Char(p, end, cp, ok);
        if (!ok)
            return Utf8Reading::Invalid;
        if (cp == kMiddleDot) {
            context = true;
        } else if (!IsPlausibleTextChar(cp)) {
            context = true;
            onlyLatin = onlyLatin && isLatinLetter(cp);
        }
    }
    return context ? Utf8Reading::Implausible : Utf8Reading::Plausible;
}

Utf8Reading readUtf8(const uint8_t *p, const uint8_t *end)
{
    const uint8_t *const begin = p;
    // Only accented letters (and middle dots) stand in the way of a plausible reading: those are
    // judged by their neighbours, in a second pass that Chinese names without middle dots never
    // need.
    bool onlyLatin = true;
    const Utf8Reading plain = readPlainUtf8(p, end, onlyLatin);
    if (plain == Utf8Reading::Invalid)
        return Utf8Reading::Invalid;
    const bool context = plain == Utf8Reading::Implausible;
    if (!context)
        return Utf8Reading::Plausible;
    if (!onlyLatin)
        return Utf8Reading::Implausible;
    return readUtf8InContext(begin, end);
}

} // namespace

size_t DecodeUtf8Char(const uint8_t *p, const uint8_t *end, char32_t &cp, bool &ok)
{
    const uint8_t b0 = p[0];
    ok = false;
    cp = 0xFFFD;
    if (b0 < 0x80) {
        cp = b0;
        ok = true;
        return 1;
    }
    int more;
    char32_t c;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        else if (b0 == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    } else {
        return 1;
    }
    size_t i = 1;
    for (; more > 0; --more, ++i) {
        if (p + i >= end || p[i] < lo || p[i] > hi)
            return i;
        c = (c << 6) | (p[i] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    cp = c;
    ok = true;
    return i;
}

void AppendUtf8AsUtf16(const uint8_t *p, const uint8_t *end, std::u16string &out)
{
    while (p < end) {
        if (const char32_t c = threeByteChar(p, end)) {
            out.push_back(char16_t(c));
            p += 3;
            continue;
        }
        char32_t cp;
        bool ok;
        p += DecodeUtf8Char(p, end, cp, ok);
        if (cp >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
}

bool IsPlausibleTextChar(char32_t cp)
{
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x00B7, 0x00B7},   // middle dot
        {0x2000, 0x206F},   // general punctuation
        {0x2E80, 0x2FDF},   // radicals
        {0x3000, 0x303F},   // CJK symbols and punctuation
        {0x3100, 0x312F},   // bopomofo
        {0x31C0, 0x31EF},   // strokes
        {0x3200, 0x4DBF},   // enclosed letters, compatibility, extension A
        {0x4E00, 0x9FFF},   // unified ideographs
        {0xF900, 0xFAFF},   // compatibility ideographs
        {0xFE30, 0xFE4F},   // compatibility forms
        {0xFF00, 0xFFEF},   // full-width forms
        {0x20000, 0x3FFFF}, // supplementary ideographs
    };
    if (cp < 0x80 || (cp >= 0x4E00 && cp <= 0x9FFF))
        return true;
    for (const Range &r : ranges)
        if (cp >= r.first && cp <= r.last)
            return true;
    return false;
}

bool IsDoubleByteText(const uint8_t *p, const uint8_t *end, unsigned codePage, const CodePageProvider &pages)
{
    // The Chinese code pages by their character grids: GB2312's 94 x 94 for 936 (the names on
    // the cards are GB2312), Big5's trail bytes for 950. UTF-8 continuation bytes below 0xA1
    // are no trail byte there, which is what tells most UTF-8 text apart.
    auto pairOk = [&](uint8_t lead, uint8_t trail) {
        if (codePage == 936)
            return lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE;
        if (codePage == 950)
            return lead >= 0x81 && lead <= 0xFE &&
                   ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
        return pages.isLeadByte(codePage, lead) && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
    };
    if (codePage != 936 && codePage != 950) {
        bool anyLead = false;
        for (unsigned b = 0x80; b <= 0xFF && !anyLead; ++b)
            anyLead = pages.isLeadByte(codePage, uint8_t(b));
        if (!anyLead)
            return false;
    }
    while (p < end) {
        p = skipAscii(p, end);
        if (p == end)
            break;
        if (end - p < 2 || !pairOk(p[0], p[1]))
            return false;
        p += 2;
    }
    return true;
}

TextLayout DecideTextEncoding(const char *bytes, size_t size, const CodePageProvider &pages)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes);
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return {TextEncoding::Utf16LE, 2, size};
    if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return {TextEncoding::Utf16BE, 2, size};
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return {TextEncoding::Utf8, 3, size};
    size_t end = size;
    if (const void *nul = std::memchr(p, 0, size))
        end = size_t(static_cast<const uint8_t *>(nul) - p);
    switch (readUtf8(p, p + end)) {
    case Utf8Reading::Plausible: return {TextEncoding::Utf8, 0, end};
    case Utf8Reading::Implausible:
        // Rare in a real list, so the second look at the bytes costs nothing in the common case.
        if (!IsDoubleByteText(p, p + end, pages.systemCodePage(), pages))
            return {TextEncoding::Utf8, 0, end};
        break;
    case Utf8Reading::Invalid: break;
    }
    return {TextEncoding::CodePage, 0, end};
}

bool IsPlainlyPlausibleUtf8(const uint8_t *p, const uint8_t *end)
{
    bool onlyLatin = true;
    return readPlainUtf8(p, end, onlyLatin) == Utf8Reading::Plausible;
}

TextLayout DecideTextEncoding(const char *bytes, size_t size)
{
    return DecideTextEncoding(bytes, size, codePages());
}

std::u16string DecodeText(std::string_view bytes, bool &ok)
{
    ok = true;
    const TextLayout layout = DecideTextEncoding(bytes.data(), bytes.size());
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + layout.begin;
    const auto *end = reinterpret_cast<const uint8_t *>(bytes.data()) + layout.end;
    std::u16string out;
    switch (layout.encoding) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        // An odd last byte is half a character and is dropped.
        for (; end - p >= 2; p += 2)
            out.push_back(layout.encoding == TextEncoding::Utf16LE ? char16_t(p[0] | p[1] << 8)
                                                                   : char16_t(p[0] << 8 | p[1]));
        return out;
    case TextEncoding::Utf8: AppendUtf8AsUtf16(p, end, out); return out;
    case TextEncoding::CodePage: break;
    }
    if (p == end)
        return out;
    out = codePages().toWide(std::string(reinterpret_cast<const char *>(p), size_t(end - p)), 0);
    ok = !out.empty();
    return out;
}
