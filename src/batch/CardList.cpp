#include "batch/CardList.h"

#include "batch/CardListCompare.h"
#include "threads/HelperThread.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

void ReleaseMemoryPages(const void *begin, const void *end)
{
#ifdef __linux__
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = uintptr_t(end) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

namespace {

// Folds A to Z only; accented and full-width letters are compared as they are.
inline char16_t foldAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline char16_t unitAt(const uint8_t *data, bool wide, size_t i)
{
    if (!wide)
        return data[i];
    // Wide text can follow one-byte text in the same buffer and so start at an odd address; the
    // unit is copied out instead of read through a char16_t pointer.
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

// A sort key reduced to its first eight bytes, which hold the primary part of a typical card
// number, employee number or name, and decide nearly every comparison on their own.
constexpr int PrefixWords = 2;
constexpr size_t PrefixBytes = 4 * PrefixWords;
// From this many entries on, the shortcuts for keys of digit texts and of Chinese names pay for
// learning them: with the Chinese orders the learning costs about what they save on 17,000
// entries, and a list read at start-up below that would wait for it.
constexpr size_t ShortcutsFrom = 16384;
// Entries are fewer than 2^31, so the top bit of `entry` is free to mark a key that is its prefix
// and at most the terminator after it: equal prefixes of that kind are equal keys. Within equal
// prefixes the marked ones then sort after the others, which only groups that are put in order
// by their full keys afterwards can hold.
constexpr uint32_t WholeKey = 0x80000000u;
struct KeyPrefix {
    uint32_t word[PrefixWords];
    uint32_t entry;

    uint32_t index() const { return entry & ~WholeKey; }
};

inline bool samePrefix(const KeyPrefix &a, const KeyPrefix &b)
{
    for (int k = 0; k < PrefixWords; ++k) {
        if (a.word[k] != b.word[k])
            return false;
    }
    return true;
}

inline bool prefixLess(const KeyPrefix &a, const KeyPrefix &b)
{
    for (int k = 0; k < PrefixWords; ++k) {
        if (a.word[k] != b.word[k])
            return a.word[k] < b.word[k];
    }
    return a.entry < b.entry;
}

inline unsigned prefixByte(const KeyPrefix &k, int b)
{
    return (k.word[b / 4] >> (8 * (3 - b % 4))) & 0xFF;
}

// The prefixes in the order of prefixLess, by a most-significant-byte-first radix sort that
// works in place: a comparison sort of a million keys compares each some twenty times and
// mispredicts half its branches, while this looks at each key a few times, skips the bytes all
// keys of a group share (card numbers of one length share most of theirs), and needs no second
// buffer, which would raise the peak memory of a large list by the keys' size.
// From this many keys the first partition's groups are sorted on two threads: the groups are
// independent, so the order is the one a single thread gives.
constexpr size_t TwoThreadsFrom = 32768;

void sortPrefixes(KeyPrefix *keys, size_t n, int byte = 0, bool mayShare = false)
{
    constexpr size_t Small = 48;
    while (byte < int(PrefixBytes) && n > Small) {
        size_t count[256] = {};
        for (size_t i = 0; i < n; ++i)
            ++count[prefixByte(keys[i], byte)];
        if (count[prefixByte(keys[0], byte)] == n) {
            ++byte; // every key of the group has this byte
            continue;
        }
        size_t next[256], end[256];
        size_t sum = 0;
        for (int d = 0; d < 256; ++d) {
            next[d] = sum;
            sum += count[d];
            end[d] = sum;
        }
        for (int d = 0; d < 256; ++d) {
            while (next[d] < end[d]) {
                KeyPrefix v = keys[next[d]];
                unsigned home = prefixByte(v, byte);
                while (home != unsigned(d)) {
                    std::swap(v, keys[next[home]++]);
                    home = prefixByte(v, byte);
                }
                keys[next[d]++] = v;
            }
        }
        auto sortGroups = [keys, &count, byte](int first, int last, size_t start) {
            for (int d = first; d < last; ++d) {
                if (count[d] > 1)
                    sortPrefixes(keys + start, count[d], byte + 1);
                start += count[d];
            }
        };
        // The groups before the one where half the keys are reached go to a second thread, where
        // the keys are many enough to pay for one and one can be started.
        if (mayShare && n >= TwoThreadsFrom) {
            int half = 0;
            size_t before = 0;
            while (half < 256 && before + count[half] <= n / 2)
                before += count[half++];
            HelperThread other;
            try {
                other = HelperThread([&sortGroups, half] { sortGroups(0, half, size_t(0)); });
            } catch (const std::system_error &) {
                // No second thread: this one sorts them all.
            }
            if (other.joinable()) {
                sortGroups(half, 256, before);
                other.join();
                return;
            }
        }
        sortGroups(0, 256, 0);
        return;
    }
    // Small groups, and groups whose prefixes all tie, are left to the entry numbers.
    std::sort(keys, keys + n, prefixLess);
}

inline uint32_t bigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

void CardList::clear()
{
    std::vector<EntryRef>().swap(m_entries);
    std::vector<uint8_t>().swap(m_text);
    m_longFields.clear();
    std::vector<LineRun>().swap(m_lineRuns);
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
    m_entries.reserve(std::min(entries, maxEntries));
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

    // Lines are kept as runs of consecutive lines: a file with no empty or skipped lines is one run.
    const uint32_t entry = uint32_t(m_entries.size());
    const uint32_t line = fileLine ? fileLine : entry + 1;
    if (m_lineRuns.empty() || m_lineRuns.back().line + (entry - m_lineRuns.back().entry) != line)
        m_lineRuns.push_back({entry, line});
    EntryRef ref{uint32_t(m_text.size()), {0, 0}};
    uint32_t lengths[2] = {uint32_t(cardNo.length), uint32_t(employeeNo.length)};
    for (int k = 0; k < ColumnCount; ++k) {
        const Field *f = fields[k];
        bool wide = false;
        if (!f->wide) {
            const auto *p = static_cast<const uint8_t *>(f->data);
            m_text.insert(m_text.end(), p, p + f->length);
        } else {
            const auto *s = static_cast<const char16_t *>(f->data);
            if (fitsLatin1(s, f->length)) {
                for (size_t i = 0; i < f->length; ++i)
                    m_text.push_back(uint8_t(s[i]));
            } else {
                const auto *p = static_cast<const uint8_t *>(f->data);
                m_text.insert(m_text.end(), p, p + 2 * f->length);
                wide = true;
            }
        }
        if (k < 2)
            ref.length[k] = uint16_t(std::min<size_t>(f->length, LongField) | (wide ? 0x8000u : 0u));
        else if (wide)
            ref.start |= WideFlag;
    }
    if ((ref.length[0] & LongField) == LongField || (ref.length[1] & LongField) == LongField)
        m_longFields[uint32_t(m_entries.size())] = {lengths[0], lengths[1]};
    m_entries.push_back(ref);
    return true;
}

bool CardList::append(const TCardList &entry)
{
    return append(Field::utf16(QStringView(entry.CardNo)), Field::utf16(QStringView(entry.EmployeeNo)),
                  Field::utf16(QStringView(entry.Name)));
}

size_t CardList::fieldLength(uint32_t entry, int column) const
{
    const uint16_t length = m_entries[entry].length[column] & LongField;
    return length != LongField ? length : m_longFields.at(entry)[size_t(column)];
}

CardList::FieldRef CardList::fieldOf(uint32_t entry, int column) const
{
    const EntryRef &ref = m_entries[entry];
    size_t start = ref.start & ~WideFlag;
    for (int k = 0; k < column; ++k)
        start += fieldLength(entry, k) * ((ref.length[k] & 0x8000u) ? 2 : 1);
    if (column < 2)
        return {m_text.data() + start, fieldLength(entry, column), (ref.length[column] & 0x8000u) != 0};
    const size_t end = entry + 1 < m_entries.size() ? m_entries[entry + 1].start & ~WideFlag : m_text.size();
    const bool wide = (ref.start & WideFlag) != 0;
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

int CardList::fileLine(int row) const
{
    const uint32_t entry = entryOfRow(row);
    const auto run = std::upper_bound(m_lineRuns.begin(), m_lineRuns.end(), entry,
                                      [](uint32_t e, const LineRun &r) { return e < r.entry; }) -
                     1;
    return int(run->line + (entry - run->entry));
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
    // Orders made under another collator generation may disagree with the current one, so they are
    // all dropped.
    if (generation != m_collatorGeneration) {
        dropOrders();
        m_collatorGeneration = generation;
    }
    if (m_order[column].size() != size_t(size())) {
        // The heads are rebuilt below anyway; not holding them meanwhile lowers the peak.
        std::vector<uint32_t>().swap(m_heads);
        buildOrder(column);
    }
    // Set before buildHeads(), which gathers the heads by row under the new order.
    m_current = column;
    buildHeads();
}

void CardList::buildOrder(int column)
{
    const size_t n = size_t(size());
    const CardCollator &collator = CardCollator::current();
    if (n >= ShortcutsFrom) {
        collator.prepareDigitShortcut();
        collator.prepareHanShortcut();
    }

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

    auto sameText = [&](uint32_t a, uint32_t b) {
        const FieldRef fa = fieldOf(a, column), fb = fieldOf(b, column);
        return fa.wide == fb.wide && fa.length == fb.length &&
               std::memcmp(fa.data, fb.data, fa.wide ? 2 * fa.length : fa.length) == 0;
    };

    std::vector<KeyPrefix> keys(n);
    auto setKey = [&keys](size_t e, const uint8_t *bytes, size_t len) {
        uint8_t prefix[PrefixBytes] = {};
        std::memcpy(prefix, bytes, std::min(len, PrefixBytes));
        KeyPrefix &k = keys[e];
        for (int w = 0; w < PrefixWords; ++w)
            k.word[w] = bigEndian32(prefix + 4 * w);
        k.entry = uint32_t(e) | (len <= PrefixBytes + 1 ? WholeKey : 0);
    };
    // Card and employee numbers are mostly digits, whose keys the collator's shortcut builds from
    // what it learnt alone: a second thread builds those of the second half of a long list, and
    // leaves this one the entries the shortcut does not cover.
    size_t shared = n;
    std::vector<uint32_t> uncovered;
    bool helperFailed = false;
    HelperThread helper;
    if (n >= TwoThreadsFrom && column < 2 && collator.hasDigitShortcut()) {
        try {
            helper = HelperThread([this, &collator, &setKey, &uncovered, &helperFailed, column, from = n / 2, n] {
                try {
                    std::u16string digits;
                    uint8_t bytes[64];
                    for (size_t e = from; e < n; ++e) {
                        toUtf16(fieldOf(uint32_t(e), column), digits);
                        const size_t len = collator.digitKey(digits.data(), digits.size(), bytes, sizeof bytes);
                        if (len == 0 || len > sizeof bytes)
                            uncovered.push_back(uint32_t(e));
                        else
                            setKey(e, bytes, len);
                    }
                } catch (const std::bad_alloc &) {
                    helperFailed = true; // this thread builds the half again, or fails as it would have
                }
            });
            shared = n / 2;
        } catch (const std::system_error &) {
            // No second thread: this one builds them all.
        }
    }
    // keyOf may grow the buffer, so its length is taken before the buffer's place.
    auto build = [&](size_t e) {
        const size_t len = keyOf(uint32_t(e));
        setKey(e, key.data(), len);
    };
    for (size_t e = 0; e < shared; ++e)
        build(e);
    helper.join();
    if (helperFailed) {
        for (size_t e = shared; e < n; ++e)
            build(e);
    } else {
        for (const uint32_t e : uncovered)
            build(e);
    }
    std::vector<uint32_t>().swap(uncovered);
    sortPrefixes(keys.data(), keys.size(), 0, true);

    // Equal prefixes that are whole keys are equal keys and already in order; a group's marked
    // entries come last, so its first tells whether all are.
    std::vector<uint8_t> pool;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && samePrefix(keys[j], keys[i]))
            ++j;
        // A group of one text (the same name many times) is in entry order already. Asked only
        // where the keys do not tell it, as the texts lie all over memory.
        bool settled = j - i == 1 || (keys[i].entry & WholeKey) != 0;
        for (size_t k = i + 1; !settled && k < j; ++k) {
            if (!sameText(keys[k].index(), keys[i].index()))
                break;
            settled = k + 1 == j;
        }
        if (!settled) {
            pool.clear();
            offsets.clear();
            for (size_t k = i; k < j; ++k) {
                const size_t len = keyOf(keys[k].index());
                offsets.push_back(pool.size());
                pool.insert(pool.end(), key.data(), key.data() + len);
            }
            std::vector<uint32_t> idx(j - i);
            for (size_t k = 0; k < idx.size(); ++k)
                idx[k] = uint32_t(k);
            std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
                const int c = std::strcmp(reinterpret_cast<const char *>(pool.data() + offsets[a] + PrefixBytes),
                                          reinterpret_cast<const char *>(pool.data() + offsets[b] + PrefixBytes));
                return c != 0 ? c < 0 : keys[i + a].index() < keys[i + b].index();
            });
            std::vector<KeyPrefix> group(j - i);
            for (size_t k = 0; k < idx.size(); ++k)
                group[k] = keys[i + idx[k]];
            std::copy(group.begin(), group.end(), keys.begin() + std::ptrdiff_t(i));
        }
        i = j;
    }

    // The keys are given back as the order takes their entries, so that the two are not both held
    // whole at the peak.
    std::vector<uint32_t> &order = m_order[column];
    order.clear();
    order.reserve(n); // not resized: that would touch all its pages at once
    constexpr size_t ReleaseStep = size_t(1) << 16;
    for (size_t r = 0; r < n; ++r) {
        order.push_back(keys[r].index());
        if ((r + 1) % ReleaseStep == 0)
            ReleaseMemoryPages(&keys[r + 1 - ReleaseStep], &keys[r + 1]);
    }
}

void CardList::buildHeads()
{
    // Taken in the order the entries lie in memory, then gathered into row order: reading the
    // card numbers themselves in row order would miss the cache on almost every row.
    const size_t n = size_t(size());
    std::vector<uint32_t> byEntry(n);
    auto takeHeads = [this, &byEntry](size_t from, size_t to) {
        for (size_t e = from; e < to; ++e) {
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
    };
    m_heads.resize(n);
    auto gather = [this, &byEntry](size_t from, size_t to) {
        for (size_t row = from; row < to; ++row)
            m_heads[row] = byEntry[entryOfRow(int(row))];
    };
    // Each step in two halves on two threads where the list is long; every head is the same
    // whichever thread takes it.
    auto inHalves = [n](const auto &step) {
        if (n >= TwoThreadsFrom) {
            try {
                HelperThread other([&step, n] { step(n / 2, n); });
                step(0, n / 2);
                return;
            } catch (const std::system_error &) {
                // No second thread: this one takes both halves.
            }
        }
        step(0, n);
    };
    inHalves(takeHeads);
    inHalves(gather);
}

// Tests whether the card number begins with `text`, or equals it if `exact`, ignoring ASCII case.
// An empty text matches any valid row as a beginning, but exactly only an empty number.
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
            // Zero does not tell a short number from an unpacked character, so the stored text
            // decides below.
            if (h == 0) {
                settled = false;
                break;
            }
            if (h != foldAsciiLetter(text[qsizetype(k)].unicode()))
                return false;
        }
        // Up to four characters all agreed, which is enough for a beginning; an exact match still
        // needs the length.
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
