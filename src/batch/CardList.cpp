#include "batch/CardList.h"

#include "batch/CardListCompare.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

inline char16_t foldAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline char16_t unitAt(const uint8_t *data, bool wide, size_t i)
{
    if (!wide)
        return data[i];
    char16_t u;
    std::memcpy(&u, data + 2 * i, 2);
    return u;
}

bool fitsLatin1(const char16_t *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (s[i] > 0xFF)
            return false;
    }
    return true;
}

// A sort key reduced to its first twelve bytes, which hold the whole key of a typical card
// number, employee number or name, and decide nearly every comparison on their own.
constexpr size_t PrefixBytes = 12;
// From this many entries on, the shortcut for keys of digit texts pays for learning it.
constexpr size_t DigitShortcutFrom = 4096;
struct KeyPrefix {
    uint32_t word[3];
    uint32_t entry;
};

inline bool samePrefix(const KeyPrefix &a, const KeyPrefix &b)
{
    return a.word[0] == b.word[0] && a.word[1] == b.word[1] && a.word[2] == b.word[2];
}

inline bool prefixLess(const KeyPrefix &a, const KeyPrefix &b)
{
    for (int k = 0; k < 3; ++k) {
        if (a.word[k] != b.word[k])
            return a.word[k] < b.word[k];
    }
    return a.entry < b.entry;
}

inline uint32_t bigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

void CardList::clear()
{
    std::vector<uint32_t>{0}.swap(m_starts);
    std::vector<uint8_t>().swap(m_text);
    std::vector<uint32_t>().swap(m_lines);
    dropOrders();
}

void CardList::dropOrders()
{
    for (auto &order : m_order)
        std::vector<uint32_t>().swap(order);
    std::vector<uint32_t>().swap(m_heads);
    m_current = -1;
}

void CardList::reserve(size_t entries, size_t textBytes)
{
    const size_t maxEntries = size_t(std::numeric_limits<int>::max()) / ColumnCount;
    m_starts.reserve(std::min(entries, maxEntries) * ColumnCount + 1);
    m_lines.reserve(std::min(entries, maxEntries));
    m_text.reserve(std::min<size_t>(textBytes, WideFlag));
}

bool CardList::append(const Field &cardNo, const Field &employeeNo, const Field &name, uint32_t fileLine)
{
    const Field *fields[ColumnCount] = {&cardNo, &employeeNo, &name};
    // Offsets leave the top bit for the UTF-16 mark, and rows are counted in int.
    size_t bytes = 0;
    for (const Field *f : fields)
        bytes += f->wide ? 2 * f->length : f->length;
    if (m_text.size() + bytes >= WideFlag || size() >= std::numeric_limits<int>::max() - 1)
        return false;

    if (m_current >= 0 || !m_heads.empty() || !m_order[0].empty() || !m_order[1].empty() || !m_order[2].empty())
        dropOrders();

    m_lines.push_back(fileLine ? fileLine : uint32_t(size() + 1));
    m_starts.pop_back();
    for (const Field *f : fields) {
        const size_t start = m_text.size();
        if (!f->wide) {
            const auto *p = static_cast<const uint8_t *>(f->data);
            m_text.insert(m_text.end(), p, p + f->length);
            m_starts.push_back(uint32_t(start));
        } else {
            const auto *s = static_cast<const char16_t *>(f->data);
            if (fitsLatin1(s, f->length)) {
                for (size_t i = 0; i < f->length; ++i)
                    m_text.push_back(uint8_t(s[i]));
                m_starts.push_back(uint32_t(start));
            } else {
                const auto *p = static_cast<const uint8_t *>(f->data);
                m_text.insert(m_text.end(), p, p + 2 * f->length);
                m_starts.push_back(uint32_t(start) | WideFlag);
            }
        }
    }
    m_starts.push_back(uint32_t(m_text.size()));
    return true;
}

bool CardList::append(const TCardList &entry)
{
    return append(Field::utf16(QStringView(entry.CardNo)), Field::utf16(QStringView(entry.EmployeeNo)),
                  Field::utf16(QStringView(entry.Name)));
}

CardList::FieldRef CardList::fieldOf(uint32_t entry, int column) const
{
    const size_t i = size_t(entry) * ColumnCount + size_t(column);
    const uint32_t start = m_starts[i] & ~WideFlag;
    const uint32_t end = m_starts[i + 1] & ~WideFlag;
    const bool wide = (m_starts[i] & WideFlag) != 0;
    return {m_text.data() + start, wide ? (end - start) / 2 : end - start, wide};
}

QString CardList::toQString(const FieldRef &f)
{
    if (!f.wide)
        return QString::fromLatin1(reinterpret_cast<const char *>(f.data), qsizetype(f.length));
    QString s(qsizetype(f.length), Qt::Uninitialized);
    std::memcpy(s.data(), f.data, 2 * f.length);
    return s;
}

void CardList::toUtf16(const FieldRef &f, std::u16string &out)
{
    out.resize(f.length);
    if (f.wide) {
        std::memcpy(&out[0], f.data, 2 * f.length);
    } else {
        for (size_t i = 0; i < f.length; ++i)
            out[i] = f.data[i];
    }
}

TCardList CardList::at(int row) const
{
    if (row < 0 || row >= size())
        return {};
    const uint32_t e = entryOfRow(row);
    return {toQString(fieldOf(e, 0)), toQString(fieldOf(e, 1)), toQString(fieldOf(e, 2))};
}

QString CardList::field(int row, int column) const
{
    if (row < 0 || row >= size() || column < 0 || column >= ColumnCount)
        return {};
    return toQString(fieldOf(entryOfRow(row), column));
}

void CardList::sort(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    const unsigned generation = CardCollator::generation();
    if (generation != m_collatorGeneration) {
        dropOrders();
        m_collatorGeneration = generation;
    }
    if (m_order[column].size() != size_t(size())) {
        // The heads are rebuilt below anyway; not holding them meanwhile lowers the peak.
        std::vector<uint32_t>().swap(m_heads);
        buildOrder(column);
    }
    m_current = column;
    buildHeads();
}

void CardList::buildOrder(int column)
{
    const size_t n = size_t(size());
    const CardCollator &collator = CardCollator::current();
    if (n >= DigitShortcutFrom)
        collator.prepareDigitShortcut();

    // One collation key per entry, of which only a prefix is kept; entries whose prefixes tie are
    // put in order by their full keys afterwards, a group at a time.
    std::u16string text;
    std::vector<uint8_t> key(64);
    auto keyOf = [&](uint32_t entry) {
        toUtf16(fieldOf(entry, column), text);
        size_t len = collator.sortKey(text.data(), text.size(), key.data(), key.size());
        if (len > key.size()) {
            key.resize(len);
            len = collator.sortKey(text.data(), text.size(), key.data(), key.size());
        }
        return len;
    };

    std::vector<KeyPrefix> keys(n);
    for (size_t e = 0; e < n; ++e) {
        const size_t len = keyOf(uint32_t(e));
        uint8_t prefix[PrefixBytes] = {};
        std::memcpy(prefix, key.data(), std::min(len, PrefixBytes));
        keys[e] = {{bigEndian32(prefix), bigEndian32(prefix + 4), bigEndian32(prefix + 8)}, uint32_t(e)};
    }
    std::sort(keys.begin(), keys.end(), prefixLess);

    // Keys hold no zero byte before their terminator, so a prefix ending in zero is a whole key:
    // equal prefixes of that kind are equal keys and already in order.
    std::vector<uint8_t> pool;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && samePrefix(keys[j], keys[i]))
            ++j;
        if (j - i > 1 && (keys[i].word[2] & 0xFF) != 0) {
            pool.clear();
            offsets.clear();
            for (size_t k = i; k < j; ++k) {
                const size_t len = keyOf(keys[k].entry);
                offsets.push_back(pool.size());
                pool.insert(pool.end(), key.data(), key.data() + len);
            }
            std::vector<uint32_t> idx(j - i);
            for (size_t k = 0; k < idx.size(); ++k)
                idx[k] = uint32_t(k);
            std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
                const int c = std::strcmp(reinterpret_cast<const char *>(pool.data() + offsets[a] + PrefixBytes),
                                          reinterpret_cast<const char *>(pool.data() + offsets[b] + PrefixBytes));
                return c != 0 ? c < 0 : keys[i + a].entry < keys[i + b].entry;
            });
            std::vector<KeyPrefix> group(j - i);
            for (size_t k = 0; k < idx.size(); ++k)
                group[k] = keys[i + idx[k]];
            std::copy(group.begin(), group.end(), keys.begin() + std::ptrdiff_t(i));
        }
        i = j;
    }

    std::vector<uint32_t> &order = m_order[column];
    order.resize(n);
    for (size_t r = 0; r < n; ++r)
        order[r] = keys[r].entry;
}

void CardList::buildHeads()
{
    // Taken in the order the entries lie in memory, then gathered into row order: reading the
    // card numbers themselves in row order would miss the cache on almost every row.
    const size_t n = size_t(size());
    std::vector<uint32_t> byEntry(n);
    for (size_t e = 0; e < n; ++e) {
        const FieldRef f = fieldOf(uint32_t(e), 0);
        uint32_t head = 0;
        for (size_t k = 0; k < 4 && k < f.length; ++k) {
            const char16_t c = foldAsciiLetter(unitAt(f.data, f.wide, k));
            if (c > 0xFF)
                break;
            head |= uint32_t(c) << (8 * k);
        }
        byEntry[e] = head;
    }
    m_heads.resize(n);
    for (size_t row = 0; row < n; ++row)
        m_heads[row] = byEntry[entryOfRow(int(row))];
}

bool CardList::cardNoMatches(int row, QStringView text, bool exact) const
{
    if (row < 0 || row >= size())
        return false;
    const size_t n = size_t(text.size());
    // The heads, when present, settle most rows: a differing known character rules the row out.
    if (!m_heads.empty()) {
        const uint32_t head = m_heads[size_t(row)];
        bool settled = n <= 4;
        for (size_t k = 0; k < 4 && k < n; ++k) {
            const uint32_t h = (head >> (8 * k)) & 0xFF;
            if (h == 0) {
                settled = false;
                break;
            }
            if (h != foldAsciiLetter(text[qsizetype(k)].unicode()))
                return false;
        }
        if (settled && !exact)
            return true;
    }
    const FieldRef f = fieldOf(entryOfRow(row), 0);
    if (f.length < n || (exact && f.length != n))
        return false;
    for (size_t k = 0; k < n; ++k) {
        if (foldAsciiLetter(unitAt(f.data, f.wide, k)) != foldAsciiLetter(text[qsizetype(k)].unicode()))
            return false;
    }
    return true;
}
