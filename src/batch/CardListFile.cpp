#include "batch/CardListFile.h"

#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "cards/CodePage.h"
#include "cards/TextEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Fields after the third are split off but never used.
constexpr int HighestField = 5;
constexpr size_t CodePageChunk = 1 << 20;

const char Utf8Header[] = "[\xE5\x8D\xA1\xE5\x8F\xB7]"; // "[卡号]"
const char16_t Utf16Header[] = u"[\u5361\u53F7]";

inline unsigned code(char c)
{
    return static_cast<unsigned char>(c);
}
inline unsigned code(char16_t c)
{
    return c;
}

template <typename Char> std::basic_string_view<Char> trimmed(std::basic_string_view<Char> s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && code(s[b]) <= 0x20)
        ++b;
    while (e > b && code(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

// Large files are read eight bytes at a time wherever nothing in them needs a closer look.
inline uint64_t word8(const uint8_t *p)
{
    return qFromLittleEndian<quint64>(p);
}
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;

// The high bit of every byte of w that equals b, and no other bit.
inline uint64_t bytesEqual(uint64_t w, uint8_t b)
{
    const uint64_t x = w ^ (kOnes * b);
    return ~(((x & kLows) + kLows) | x | kLows);
}

// How many bytes a mask of bytesEqual marks.
inline size_t markedBytes(uint64_t mask)
{
    return size_t(((mask >> 7) * kOnes) >> 56);
}

// Whether w holds a byte that may end a UTF-8 line or the text: LF, CR, the lead byte of U+2028,
// or NUL.
inline bool mayEndLine(uint64_t w)
{
    return (bytesEqual(w, '\n') | bytesEqual(w, '\r') | bytesEqual(w, 0xE2) | bytesEqual(w, 0)) != 0;
}

inline bool mayEndLine(uint8_t b)
{
    return b == '\n' || b == '\r' || b == 0xE2 || b == 0;
}

// The first byte at or after p that may end a line, or end.
inline const uint8_t *nextLineEndCandidate(const uint8_t *p, const uint8_t *end)
{
    for (;;) {
        while (end - p >= 8 && !mayEndLine(word8(p)))
            p += 8;
        const uint8_t *stop = end - p > 8 ? p + 8 : end;
        for (; p < stop; ++p) {
            if (mayEndLine(*p))
                return p;
        }
        if (p == end)
            return end;
    }
}

void utf8ToUtf16(std::string_view s, std::u16string &out)
{
    out.clear();
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    AppendUtf8AsUtf16(p, p + s.size(), out);
}

bool isAscii(std::string_view s)
{
    for (char c : s) {
        if (code(c) >= 0x80)
            return false;
    }
    return true;
}

// Walks UTF-8 text line by line; onLine(std::string_view) returns false to stop early.
template <typename OnLine> bool forEachUtf8Line(const uint8_t *p, const uint8_t *end, OnLine &&onLine)
{
    const uint8_t *start = p;
    while (p < end) {
        p = nextLineEndCandidate(p, end);
        if (p == end)
            break;
        const uint8_t b = *p;
        size_t breakLength = 0;
        if (b == '\n') {
            breakLength = 1;
        } else if (b == '\r') {
            breakLength = (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else if (b == 0xE2 && end - p >= 3 && p[1] == 0x80 && p[2] == 0xA8) {
            breakLength = 3; // U+2028
        } else if (b == 0) {
            end = p;
            break;
        } else {
            ++p;
            continue;
        }
        if (!onLine(std::string_view(reinterpret_cast<const char *>(start), size_t(p - start))))
            return false;
        p += breakLength;
        start = p;
    }
    if (start < end)
        return onLine(std::string_view(reinterpret_cast<const char *>(start), size_t(end - start)));
    return true;
}

// Walks UTF-16 text held as bytes of either order, handing each line over in native order.
template <typename OnLine> bool forEachUtf16Line(const uint8_t *p, size_t units, bool bigEndian, OnLine &&onLine)
{
    auto unit = [&](size_t i) -> char16_t {
        return bigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1]) : char16_t(p[2 * i] | p[2 * i + 1] << 8);
    };
    std::u16string line;
    size_t start = 0;
    size_t i = 0;
    auto deliver = [&](size_t from, size_t to) {
        line.resize(to - from);
        for (size_t k = from; k < to; ++k)
            line[k - from] = unit(k);
        return onLine(std::u16string_view(line));
    };
    while (i < units) {
        const char16_t u = unit(i);
        size_t breakLength = 0;
        if (u == u'\n' || u == u'\u2028') {
            breakLength = 1;
        } else if (u == u'\r') {
            breakLength = (i + 1 < units && unit(i + 1) == u'\n') ? 2 : 1;
        } else if (u == 0) {
            units = i;
            break;
        } else {
            ++i;
            continue;
        }
        if (!deliver(start, i))
            return false;
        i += breakLength;
        start = i;
    }
    if (start < units)
        return deliver(start, units);
    return true;
}

template <typename OnLine> bool forEachNativeUtf16Line(std::u16string_view text, OnLine &&onLine)
{
    return forEachUtf16Line(reinterpret_cast<const uint8_t *>(text.data()), text.size(),
                            QSysInfo::ByteOrder == QSysInfo::BigEndian, onLine);
}

enum class Walk { Done, Stopped, Undecodable };

// Everything a reader needs to know about the bytes: which encoding, and where the text lies.
struct Layout {
    enum Encoding { Utf16LE, Utf16BE, Utf8, CodePage } encoding;
    const uint8_t *begin;
    const uint8_t *end; // the first NUL byte or the end, for the 8-bit encodings
};

Layout layoutOf(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const TextLayout text = DecideTextEncoding(bytes.constData(), size_t(bytes.size()));
    switch (text.encoding) {
    case TextEncoding::Utf16LE: return {Layout::Utf16LE, p + text.begin, p + text.end};
    case TextEncoding::Utf16BE: return {Layout::Utf16BE, p + text.begin, p + text.end};
    case TextEncoding::Utf8: return {Layout::Utf8, p + text.begin, p + text.end};
    case TextEncoding::CodePage: break;
    }
    return {Layout::CodePage, p + text.begin, p + text.end};
}

// Calls onUtf8 or onUtf16 for every line of the text, in order.
template <typename OnUtf8, typename OnUtf16> Walk forEachLine(const Layout &layout, OnUtf8 &&onUtf8, OnUtf16 &&onUtf16)
{
    switch (layout.encoding) {
    case Layout::Utf16LE:
    case Layout::Utf16BE:
        // An odd last byte is half a character and is dropped.
        return forEachUtf16Line(layout.begin, size_t(layout.end - layout.begin) / 2, layout.encoding == Layout::Utf16BE,
                                onUtf16)
                   ? Walk::Done
                   : Walk::Stopped;
    case Layout::Utf8: return forEachUtf8Line(layout.begin, layout.end, onUtf8) ? Walk::Done : Walk::Stopped;
    case Layout::CodePage: break;
    }
    // Converted a slice at a time to keep a large file from being held twice over. Slices end
    // after an LF byte, which in every ANSI code page is a character of its own, so no character
    // and no CR LF pair is cut.
    const uint8_t *p = layout.begin;
    while (p < layout.end) {
        const size_t left = size_t(layout.end - p);
        size_t take = left;
        if (left > CodePageChunk) {
            const void *lf = std::memchr(p + CodePageChunk, '\n', left - CodePageChunk);
            if (lf)
                take = size_t(static_cast<const uint8_t *>(lf) - p) + 1;
        }
        const std::u16string wide = codePages().toWide(std::string(reinterpret_cast<const char *>(p), take), 0);
        if (wide.empty())
            return Walk::Undecodable;
        if (!forEachNativeUtf16Line(wide, onUtf16))
            return Walk::Stopped;
        p += take;
    }
    return Walk::Done;
}

// Room for every entry the text can hold: one per line end, and one more for a last line without.
size_t lineBound(const Layout &layout)
{
    size_t count = 1;
    if (layout.encoding == Layout::Utf16LE || layout.encoding == Layout::Utf16BE) {
        const int lowByte = layout.encoding == Layout::Utf16LE ? 0 : 1;
        for (const uint8_t *p = layout.begin; p + 1 < layout.end; p += 2) {
            const unsigned u = lowByte == 0 ? unsigned(p[0] | p[1] << 8) : unsigned(p[0] << 8 | p[1]);
            count += (u == 0x0A) | (u == 0x0D) | (u == 0x2028);
        }
    } else {
        // CR LF is one line end; 0xE2 may start U+2028, and counting every one is a safe excess.
        // Eight bytes at a time: every LF, CR and 0xE2, less the CRs that an LF follows.
        const uint8_t *p = layout.begin;
        uint64_t crAtEnd = 0; // the last byte of the previous word was a CR
        for (; layout.end - p >= 8; p += 8) {
            const uint64_t w = word8(p);
            const uint64_t lf = bytesEqual(w, 0x0A);
            const uint64_t cr = bytesEqual(w, 0x0D);
            const uint64_t e2 = bytesEqual(w, 0xE2);
            count += markedBytes(lf | cr | e2);
            count -= markedBytes(cr & (lf >> 8)) + size_t(crAtEnd != 0 && (lf & 0x80) != 0);
            crAtEnd = cr >> 63;
        }
        if (crAtEnd && p < layout.end && *p == 0x0A)
            --count;
        for (; p < layout.end; ++p)
            count += (*p == 0x0A) | (*p == 0x0D && (p + 1 == layout.end || p[1] != 0x0A)) | (*p == 0xE2);
    }
    return count;
}

class EntryBuilder {
  public:
    explicit EntryBuilder(CardList &list) : m_list(list) {}

    bool utf8Line(std::string_view line)
    {
        ++m_line;
        if (m_first) {
            m_first = false;
            if (line.substr(0, sizeof Utf8Header - 1) == std::string_view(Utf8Header, sizeof Utf8Header - 1))
                return true;
        }
        std::string_view fields[HighestField + 1];
        if (!SplitFields(line, fields, HighestField, '\t'))
            return true;
        CardList::Field f[3];
        for (int k = 0; k < 3; ++k) {
            const std::string_view t = trimmed(fields[k]);
            if (isAscii(t)) {
                f[k] = CardList::Field::latin1(t);
            } else {
                utf8ToUtf16(t, m_wide[k]);
                f[k] = CardList::Field::utf16(std::u16string_view(m_wide[k]));
            }
        }
        return m_list.append(f[0], f[1], f[2], m_line);
    }

    bool utf16Line(std::u16string_view line)
    {
        ++m_line;
        if (m_first) {
            m_first = false;
            if (line.substr(0, 4) == std::u16string_view(Utf16Header, 4))
                return true;
        }
        std::u16string_view fields[HighestField + 1];
        if (!SplitFields(line, fields, HighestField, u'\t'))
            return true;
        return m_list.append(CardList::Field::utf16(trimmed(fields[0])), CardList::Field::utf16(trimmed(fields[1])),
                             CardList::Field::utf16(trimmed(fields[2])), m_line);
    }

  private:
    CardList &m_list;
    bool m_first = true;
    uint32_t m_line = 0; // lines seen so far, empty ones and the header included
    std::u16string m_wide[3];
};

QString displayName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

CardListReadResult failure(CardListReadResult::Status status, const QString &fileName)
{
    const QString name = displayName(fileName);
    switch (status) {
    case CardListReadResult::Unreadable: return {status, QStringLiteral("无法读取卡号列表文件 \"%1\".").arg(name)};
    case CardListReadResult::TooLarge: return {status, QStringLiteral("卡号列表文件 \"%1\" 太大, 无法读入.").arg(name)};
    case CardListReadResult::Undecodable:
        return {status, QStringLiteral("卡号列表文件 \"%1\" 无法按系统代码页 %2 转换.")
                            .arg(name)
                            .arg(codePages().systemCodePage())};
    default: return {status, {}};
    }
}

} // namespace

bool SplitFields(QStringView text, QStringView *fields, int highestIndex, QChar separator)
{
    std::vector<std::u16string_view> parts(size_t(std::max(highestIndex, 0)) + 1);
    const std::u16string_view whole(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    const bool taken = SplitFields(whole, parts.data(), highestIndex, char16_t(separator.unicode()));
    for (int k = 0; k <= highestIndex; ++k)
        fields[k] = QStringView(parts[size_t(k)].data(), qsizetype(parts[size_t(k)].size()));
    return taken;
}

QStringList ReadCardListLines(const QByteArray &bytes)
{
    QStringList lines;
    const Walk walk = forEachLine(
        layoutOf(bytes),
        [&](std::string_view line) {
            // The loader's own decoder, and no Qt converter on the way: those drop a U+FEFF that
            // starts a line, and these lines must be the ones the loader takes entries from.
            std::u16string wide;
            utf8ToUtf16(line, wide);
            lines.append(QString(reinterpret_cast<const QChar *>(wide.data()), qsizetype(wide.size())));
            return true;
        },
        [&](std::u16string_view line) {
            lines.append(QString(reinterpret_cast<const QChar *>(line.data()), qsizetype(line.size())));
            return true;
        });
    if (walk != Walk::Done)
        lines.clear();
    return lines;
}

namespace {

// consumeBytes: the bytes are the caller's own copy of the file, read for this alone; the pages
// already split into entries are given back as the walk goes, so that the file and the list it
// becomes are not both held whole at the peak.
CardListReadResult parseCardListText(const QByteArray &bytes, CardList &list, const QString &fileName,
                                     bool consumeBytes)
{
    const Layout layout = layoutOf(bytes);
    size_t textBound = 2 * size_t(layout.end - layout.begin);
    if (layout.encoding == Layout::Utf16LE || layout.encoding == Layout::Utf16BE)
        textBound /= 2;
    try {
        list.reserve(lineBound(layout), textBound);
    } catch (const std::bad_alloc &) {
        // Only a hint: the list still grows as it is filled.
    } catch (const std::length_error &) {
    }

    constexpr size_t ReleaseStep = size_t(1) << 21;
    const uint8_t *released = layout.begin;
    auto consumed = [&](const void *upTo) {
        const auto *at = static_cast<const uint8_t *>(upTo);
        if (consumeBytes && at >= released + ReleaseStep && at <= layout.end) {
            ReleaseMemoryPages(released, at);
            released = at;
        }
    };
    EntryBuilder builder(list);
    Walk walk;
    try {
        walk = forEachLine(
            layout,
            [&](std::string_view line) {
                consumed(line.data());
                return builder.utf8Line(line);
            },
            [&](std::u16string_view line) {
                // Lines of the 8-bit code pages lie in a converted slice, not in the bytes.
                if (layout.encoding != Layout::CodePage)
                    consumed(line.data());
                return builder.utf16Line(line);
            });
    } catch (const std::bad_alloc &) {
        walk = Walk::Stopped;
    }
    if (walk == Walk::Done)
        return {};
    list.clear();
    return failure(walk == Walk::Undecodable ? CardListReadResult::Undecodable : CardListReadResult::TooLarge,
                   fileName);
}

} // namespace

CardListReadResult ParseCardListText(const QByteArray &bytes, CardList &list, const QString &fileName)
{
    return parseCardListText(bytes, list, fileName, false);
}

size_t CardListSliceFrom = size_t(1) << 20;
size_t CardListSlice = size_t(1) << 18;

namespace {

enum class Sliced { Done, Stopped, Unreadable, NotPlainUtf8 };

// A large file of plain UTF-8 (see IsPlainlyPlausibleUtf8), read a slice at a time: the lines up
// to a slice's last LF are checked and taken, the rest waits for the next slice. The text, its
// lines and its entries are those of reading the whole file at once; a file of any other kind
// (a UTF-16 mark, bytes that need the whole text to be judged) is NotPlainUtf8 and is read whole.
// Nothing of the file is held beyond a slice and the line it ends in.
Sliced readInSlices(QFile &file, qint64 size, CardList &list)
{
    std::vector<uint8_t> buffer(CardListSlice);
    size_t have = 0;    // bytes in the buffer: the rest of the last line, then what was read after it
    size_t checked = 0; // of those, the ones looked at for a NUL
    bool atEnd = false;
    bool first = true;
    bool marked = false; // a UTF-8 mark: the text is UTF-8 without judging
    EntryBuilder builder(list);
    while (!atEnd) {
        if (buffer.size() - have < CardListSlice)
            buffer.resize(have + CardListSlice);
        const qint64 got = file.read(reinterpret_cast<char *>(buffer.data() + have), qint64(CardListSlice));
        if (got < 0)
            return Sliced::Unreadable;
        have += size_t(got);
        atEnd = got == 0;
        if (first) {
            if (have < 3 && !atEnd)
                continue;
            first = false;
            if (have >= 2 && ((buffer[0] == 0xFF && buffer[1] == 0xFE) || (buffer[0] == 0xFE && buffer[1] == 0xFF)))
                return Sliced::NotPlainUtf8;
            marked = have >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF;
            if (marked) {
                std::memmove(buffer.data(), buffer.data() + 3, have - 3);
                have -= 3;
            }
            try {
                // The lines of the first slice tell about how many the file holds; a list that
                // outgrows this grows as it is filled.
                const size_t lines = size_t(std::count(buffer.data(), buffer.data() + have, uint8_t('\n'))) + 1;
                list.reserve(size_t(double(lines) * double(size) / double(std::max<size_t>(have, 1)) * 1.1) + 64,
                             2 * size_t(size));
            } catch (const std::bad_alloc &) {
                // Only a hint.
            } catch (const std::length_error &) {
            }
        }
        // Nothing after a NUL is text.
        if (const void *nul = std::memchr(buffer.data() + checked, 0, have - checked)) {
            have = size_t(static_cast<const uint8_t *>(nul) - buffer.data());
            atEnd = true;
        }
        checked = have;
        size_t take = have;
        if (!atEnd) {
            const uint8_t *p = buffer.data() + have;
            while (p > buffer.data() && p[-1] != '\n')
                --p;
            take = size_t(p - buffer.data());
            if (take == 0)
                continue; // no line ends in what is read so far
        }
        const uint8_t *begin = buffer.data();
        const uint8_t *end = begin + take;
        if (!marked && !IsPlainlyPlausibleUtf8(begin, end))
            return Sliced::NotPlainUtf8;
        if (!forEachUtf8Line(begin, end, [&](std::string_view line) { return builder.utf8Line(line); }))
            return Sliced::Stopped;
        std::memmove(buffer.data(), buffer.data() + take, have - take);
        have -= take;
        checked -= take;
    }
    return Sliced::Done;
}

} // namespace

CardListReadResult LoadCardListFile(const QString &fileName, CardList &list)
{
    list.clear();
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists() || info.isDir())
        return {CardListReadResult::Missing, {}};

    CardListReadResult result;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return failure(CardListReadResult::Unreadable, fileName);
        const qint64 size = file.size();
        if (size >= qint64(CardListSliceFrom)) {
            Sliced sliced;
            try {
                sliced = readInSlices(file, size, list);
            } catch (const std::bad_alloc &) {
                sliced = Sliced::Stopped;
            }
            switch (sliced) {
            case Sliced::Done:
                list.sort(CardListSortColumn);
                return {};
            case Sliced::Stopped: list.clear(); return failure(CardListReadResult::TooLarge, fileName);
            case Sliced::Unreadable: list.clear(); return failure(CardListReadResult::Unreadable, fileName);
            case Sliced::NotPlainUtf8: break;
            }
            // Read whole, from the start, as any other file.
            list.clear();
            if (!file.seek(0))
                return failure(CardListReadResult::Unreadable, fileName);
        }
        QByteArray bytes;
        try {
            bytes = file.readAll();
        } catch (const std::bad_alloc &) {
            return failure(CardListReadResult::TooLarge, fileName);
        }
        if (file.error() != QFileDevice::NoError)
            return failure(CardListReadResult::Unreadable, fileName);
        result = parseCardListText(bytes, list, fileName, true);
    }
    if (!result.failed())
        list.sort(CardListSortColumn);
    return result;
}
