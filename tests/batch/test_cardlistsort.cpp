// Ordering of the card list: CompareCardList as the reference, and the fast sort of CardList
// checked against it.
#include "batch/CardList.h"
#include "batch/CardListCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

std::vector<QString> column(const CardList &list, int c)
{
    std::vector<QString> out;
    for (int row = 0; row < list.size(); ++row)
        out.push_back(list.field(row, c));
    return out;
}

class CardListOrder : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CardCollator::setLocaleName("zh_CN");
        CardListSortColumn = 0;
    }
    void TearDown() override
    {
        CardCollator::setLocaleName({});
        CardListSortColumn = 0;
    }

    int compare(int sortColumn, const QString &a, const QString &b)
    {
        CardListSortColumn = sortColumn;
        TCardList x, y;
        for (TCardList *e : {&x, &y}) {
            const QString &v = e == &x ? a : b;
            (sortColumn == 0 ? e->CardNo : sortColumn == 1 ? e->EmployeeNo : e->Name) = v;
        }
        const int r = CompareCardList(&x, &y);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
};

TEST_F(CardListOrder, CompareIsLocaleAwareAndIgnoresCase)
{
    struct Case {
        int column;
        const char *a;
        const char *b;
        int expected;
    };
    const Case cases[] = {
        {0, "9", "10", 1},                          // numbers compare as text
        {0, "10", "100", -1}, {0, "abc", "ABC", 0}, // case does not count
        {0, "a", "B", -1},                          // though B comes before a in code order
        {1, "é", "f", -1},                          // an accented letter stays beside its base letter
        {1, "ＡＢ", "ab", 0},                       // full-width forms are a tertiary difference too
        {2, "李", "王", -1},                        // li, wang, zhang
        {2, "王", "张", -1},  {2, "张三", "张", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compare(c.column, c.a, c.b), c.expected) << c.a << " vs " << c.b << " in column " << c.column;
    // Accents count, in whichever direction the locale puts them.
    EXPECT_NE(compare(1, "e", "é"), 0);
}

TEST_F(CardListOrder, CompareGivesZeroForMissingEntriesAndOtherColumns)
{
    TCardList a{"1", "1", "1"}, b{"2", "2", "2"};
    EXPECT_LT(CompareCardList(&a, &b), 0);
    EXPECT_EQ(CompareCardList(nullptr, &b), 0);
    EXPECT_EQ(CompareCardList(&a, nullptr), 0);
    for (int other : {-1, 3, 100}) {
        CardListSortColumn = other;
        EXPECT_EQ(CompareCardList(&a, &b), 0);
    }
}

TEST_F(CardListOrder, CardNumbersSortAsText)
{
    CardList list;
    for (const char *no : {"9", "10", "100"})
        list.append({no, "", ""});
    list.sort(0);
    EXPECT_EQ(column(list, 0), (std::vector<QString>{"10", "100", "9"}));
    EXPECT_EQ(list.sortedColumn(), 0);
}

TEST_F(CardListOrder, EachColumnSortsByItsOwnField)
{
    CardList list;
    list.append({"3", "b", QStringLiteral("张三")});
    list.append({"1", "c", QStringLiteral("李四")});
    list.append({"2", "a", QStringLiteral("王五")});
    list.sort(1);
    EXPECT_EQ(column(list, 0), (std::vector<QString>{"2", "3", "1"}));
    list.sort(2);
    EXPECT_EQ(column(list, 0), (std::vector<QString>{"1", "2", "3"}));
    list.sort(0);
    EXPECT_EQ(column(list, 0), (std::vector<QString>{"1", "2", "3"}));
    EXPECT_EQ(column(list, 2),
              (std::vector<QString>{QStringLiteral("李四"), QStringLiteral("王五"), QStringLiteral("张三")}));
    // Sorting by a column that is none of the three leaves the rows alone.
    list.sort(1);
    list.sort(3);
    list.sort(-1);
    EXPECT_EQ(column(list, 0), (std::vector<QString>{"2", "3", "1"}));
    EXPECT_EQ(list.sortedColumn(), 1);
}

// An entry is its text's start and two field lengths: every field must come back whole, whatever
// its length and whichever fields are Latin-1 or UTF-16, long ones (beyond what the lengths hold
// inline) included, also after a sort and for the last entry, whose end is the text's end.
TEST_F(CardListOrder, EveryFieldComesBackWhole)
{
    const QString wide = QStringLiteral("张");
    const std::vector<TCardList> entries = {
        {QString(40000, QChar('7')), "e1", QStringLiteral("王五")},
        {"", "", ""},
        {wide.repeated(32767), QString(32766, QChar('x')), "n"},
        {"12", wide.repeated(70000), QString(5, QChar(0xE9))},
        {QStringLiteral("１２"), "", QString(33000, QChar('z'))},
    };
    CardList list;
    for (const TCardList &e : entries)
        ASSERT_TRUE(list.append(e));
    for (int sortBy : {-1, 0, 2}) {
        if (sortBy >= 0)
            list.sort(sortBy);
        for (int row = 0; row < list.size(); ++row) {
            const TCardList &want = entries[size_t(list.entryIndex(row))];
            const TCardList got = list.at(row);
            EXPECT_EQ(got.CardNo, want.CardNo) << "row " << row << " sorted by " << sortBy;
            EXPECT_EQ(got.EmployeeNo, want.EmployeeNo) << "row " << row << " sorted by " << sortBy;
            EXPECT_EQ(got.Name, want.Name) << "row " << row << " sorted by " << sortBy;
        }
    }
}

TEST_F(CardListOrder, KeptOrdersFollowChangesOfListAndLocale)
{
    CardList list;
    list.append({"1", "", QStringLiteral("王")});
    list.append({"2", "", QStringLiteral("张")});
    list.append({"3", "", QStringLiteral("李")});
    list.sort(2);
    EXPECT_EQ(column(list, 0), (std::vector<QString>{"3", "1", "2"}));

    // A new entry joins the next sort instead of a stale order hiding it.
    list.append({"4", "", QStringLiteral("安")});
    EXPECT_EQ(list.sortedColumn(), -1);
    list.sort(2);
    EXPECT_EQ(column(list, 0), (std::vector<QString>{"4", "3", "1", "2"}));

    // Another locale orders Han characters differently (the root order is by code point).
    CardCollator::setLocaleName("root");
    list.sort(2);
    EXPECT_EQ(column(list, 2), (std::vector<QString>{QStringLiteral("安"), QStringLiteral("张"), QStringLiteral("李"),
                                                     QStringLiteral("王")}));

    list.clear();
    EXPECT_EQ(list.size(), 0);
    list.sort(2);
    EXPECT_EQ(list.size(), 0);
}

// Random texts built to stress the sort: letters in both cases, digits, accents, Han characters,
// full-width forms, punctuation and spaces, duplicates that differ only in case, and long texts
// that share a prefix longer than the part of a collation key the sort looks at first.
QString randomText(std::mt19937 &rng)
{
    static const QString alphabet = QStringLiteral("0123456789abcXYZxyzABC-_ .éÉüÜ张王李赵安中ＡＢ１");
    static const QString longStart = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    std::uniform_int_distribution<int> kind(0, 9), length(0, 8), pick(0, int(alphabet.size()) - 1);
    QString s;
    const int k = kind(rng);
    if (k == 0)
        return {};
    if (k <= 2)
        s = longStart.left(8 + length(rng) * 2);
    const int n = length(rng);
    for (int i = 0; i < n; ++i)
        s += alphabet[pick(rng)];
    if (k == 3) // same letters, other case
        s = (rng() & 1) ? s.toUpper() : s.toLower();
    return s;
}

class FastSortMatchesCompare : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override { CardCollator::setLocaleName(GetParam()); }
    void TearDown() override
    {
        CardCollator::setLocaleName({});
        CardListSortColumn = 0;
    }

    // Sorts `list` (holding `entries` in file order) by `column` and compares it, row by row, with
    // a stable sort by the reference: entries that compare equal stay in file order, as the fast
    // sort promises, so the two orders must agree entry by entry.
    static void expectReferenceOrder(CardList &list, const std::vector<TCardList> &entries, int column)
    {
        CardListSortColumn = column;
        list.sort(column);
        std::vector<TCardList> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const TCardList &a, const TCardList &b) { return CompareCardList(&a, &b) < 0; });
        ASSERT_EQ(list.size(), int(expected.size()));
        int mismatches = 0;
        for (int row = 0; row < list.size(); ++row) {
            const TCardList got = list.at(row);
            if (got.CardNo != expected[size_t(row)].CardNo || got.EmployeeNo != expected[size_t(row)].EmployeeNo ||
                got.Name != expected[size_t(row)].Name) {
                if (++mismatches <= 3)
                    ADD_FAILURE() << "column " << column << " row " << row << ": " << got.CardNo.toStdString() << " | "
                                  << got.EmployeeNo.toStdString() << " | " << got.Name.toStdString();
            }
        }
        EXPECT_EQ(mismatches, 0) << "column " << column;
    }
};

TEST_P(FastSortMatchesCompare, OnRandomEntries)
{
    std::mt19937 rng(20240615);
    std::vector<TCardList> entries;
    CardList list;
    for (int i = 0; i < 4000; ++i) {
        TCardList e{randomText(rng), randomText(rng), randomText(rng)};
        // Now and then an earlier entry again, in another case, so that equal keys meet.
        if (i > 0 && rng() % 8 == 0) {
            e = entries[rng() % entries.size()];
            e.Name = e.Name.toUpper();
        }
        entries.push_back(e);
        list.append(e);
    }
    for (int c : {2, 0, 1, 2})
        expectReferenceOrder(list, entries, c);
}

// A list long enough for the sort to share its work between two threads (the keys of card and
// employee numbers, the first partition's groups, the rows' card-number heads): card numbers as
// the operator's lists have them (digits of every length, some repeated, now and then one with
// letters or Chinese characters, which the second thread leaves to the first), each order the
// reference's, and every row's card number found at its row after the sort by it.
TEST_P(FastSortMatchesCompare, OnAListLongEnoughToBeSortedOnTwoThreads)
{
    std::mt19937 rng(20270102);
    std::uniform_int_distribution<int> digits(1, 7), digit(0, 9);
    std::vector<TCardList> entries;
    CardList list;
    for (int i = 0; i < 40000; ++i) {
        QString cardNo;
        for (int n = digits(rng); n > 0; --n)
            cardNo += QChar(u'0' + digit(rng));
        if (rng() % 40 == 0)
            cardNo = (rng() % 2 ? QStringLiteral("Ab") : QString::fromUtf8("刘")) + cardNo;
        TCardList e{cardNo, QString::number(i % 997), randomText(rng)};
        if (i > 0 && rng() % 16 == 0)
            e.CardNo = entries[rng() % entries.size()].CardNo;
        entries.push_back(e);
        list.append(e);
    }
    for (int c : {0, 1, 2})
        expectReferenceOrder(list, entries, c);

    CardListSortColumn = 0;
    list.sort(0);
    int misses = 0;
    for (int row = 0; row < list.size(); ++row) {
        const QString cardNo = list.at(row).CardNo;
        if (!list.cardNoMatches(row, cardNo, true) || (row > 0 && list.at(row - 1).CardNo != cardNo &&
                                                       list.cardNoMatches(row - 1, cardNo, true)))
            ++misses;
    }
    EXPECT_EQ(misses, 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, FastSortMatchesCompare, ::testing::Values("zh_CN", "en_US", "root"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
