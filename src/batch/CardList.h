// The card list of the batch page: every entry of the card-list file, in the order the list is
// sorted by.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// Hands the memory pages wholly inside [begin, end) back to the system; the addresses stay the
// caller's, and reading them again gives zeros. For large buffers of which a part will not be
// read again, so that a list being built and what it is built from are not both held whole.
void ReleaseMemoryPages(const void *begin, const void *end);

// One card-list entry, each field trimmed and possibly empty.
struct TCardList {
    QString CardNo;
    QString EmployeeNo;
    QString Name;
};

// Lists run to a million entries and more, so the entries are not kept as separate strings: the
// text of all fields lies back to back in one buffer, one byte per character for fields that fit
// Latin-1 and UTF-16 for the rest, and an entry is three offsets into it. Sort orders are kept per
// column until the list changes, so sorting again by a column already sorted once costs nothing.
class CardList {
  public:
    static constexpr int ColumnCount = 3;

    // A field as handed to append: Latin-1 bytes or UTF-16 code units.
    struct Field {
        const void *data = nullptr;
        size_t length = 0; // characters
        bool wide = false;

        static Field latin1(std::string_view s) { return {s.data(), s.size(), false}; }
        static Field utf16(std::u16string_view s) { return {s.data(), s.size(), true}; }
        static Field utf16(QStringView s) { return {s.utf16(), size_t(s.size()), true}; }
    };

    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    // Drops every entry (ClearCardList) and gives the memory back.
    void clear();
    // Room for so many entries and bytes of text, so that a large file is read without the
    // storage being copied as it grows.
    void reserve(size_t entries, size_t textBytes);
    // Appends an entry after the last row; the list is then in no sorted order until the next
    // sort. fileLine is the line of the card-list file the entry comes from, counted from 1 (0:
    // the entry's place in the order of appending). False, with nothing appended, when the list
    // cannot hold more text or rows.
    bool append(const Field &cardNo, const Field &employeeNo, const Field &name, uint32_t fileLine = 0);
    bool append(const TCardList &entry);

    TCardList at(int row) const;
    // The text of one column of a row; empty for a row or column out of range.
    QString field(int row, int column) const;
    QString cardNo(int row) const { return field(row, 0); }
    QString employeeNo(int row) const { return field(row, 1); }
    QString name(int row) const { return field(row, 2); }
    // The entry a row shows: its place in the order the entries were appended, which no sort
    // changes. Row out of range: undefined.
    int entryIndex(int row) const { return int(entryOfRow(row)); }
    // The line of the card-list file a row was read from, counted from 1: what the operator
    // finds in an editor, whatever the list is sorted by. Row out of range: undefined.
    int fileLine(int row) const;

    // Sorts the rows by column (0 card number, 1 employee number, 2 name) in the order of
    // CompareCardList, ascending; entries that compare equal keep their order in the file. Any
    // other column compares every entry equal, so the rows stay as they are.
    void sort(int column);
    // The column the rows are sorted by, or -1 while they are in the order they were appended.
    int sortedColumn() const { return m_current; }

    // Whether the card number of row starts with (or, exact, equals) text, ignoring the case of
    // the letters a-z only. Fast enough to be called for every row while the operator types.
    bool cardNoMatches(int row, QStringView text, bool exact) const;

  private:
    struct FieldRef {
        const uint8_t *data;
        size_t length;
        bool wide;
    };
    static constexpr uint32_t WideFlag = 0x80000000u;

    uint32_t entryOfRow(int row) const { return m_current < 0 ? uint32_t(row) : m_order[m_current][size_t(row)]; }
    FieldRef fieldOf(uint32_t entry, int column) const;
    static QString toQString(const FieldRef &f);
    static void toUtf16(const FieldRef &f, std::u16string &out);
    void dropOrders();
    void buildOrder(int column);
    void buildHeads();

    // An entry's three fields lie back to back in m_text, the next entry's after them: so an entry
    // is where its text starts and the lengths of its first two fields, in eight bytes. The top
    // bit of `start` marks a UTF-16 name, that of each length a UTF-16 field; a length of
    // LongField stands for one kept in m_longFields.
    struct EntryRef {
        uint32_t start;
        uint16_t length[2];
    };
    static constexpr uint16_t LongField = 0x7FFF;
    size_t fieldLength(uint32_t entry, int column) const;
    std::vector<EntryRef> m_entries;
    // The lengths of the first two fields of the (rare) entries where one of them is LongField
    // characters or longer.
    std::unordered_map<uint32_t, std::array<uint32_t, 2>> m_longFields;
    std::vector<uint8_t> m_text;
    // The entries' lines of the file, as runs: from `entry` on, the entries came from consecutive
    // lines starting at `line`, up to the next run.
    struct LineRun {
        uint32_t entry;
        uint32_t line;
    };
    std::vector<LineRun> m_lineRuns;
    // Per column, the entries in sorted order, once that column was sorted by.
    std::vector<uint32_t> m_order[ColumnCount];
    int m_current = -1;
    unsigned m_collatorGeneration = 0;
    // Per row in the current order, the first four characters of the card number, folded to
    // lower case, one byte each; 0 stands for a character beyond Latin-1 or past the end. The
    // type-ahead search reads these in sequence instead of chasing every row's text.
    std::vector<uint32_t> m_heads;
};
