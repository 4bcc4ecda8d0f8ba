// The type-ahead search of the card list: card numbers only, forward, a-z in either case.
#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListSearch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <utility>

namespace {

struct FindCase {
    // Also becomes the name of the generated test, so it must be unique and made of letters and
    // digits.
    const char *name;
    CardListFindKind kind;
    const char *text;
    int start;
    bool wrap;
    // Row number of the hit, or -1 when nothing matches.
    int expected;
};

// Lets GoogleTest print a failing parameter by its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const FindCase &c)
{
    return os << c.name;
}

// Rows in this order. The search is run on the list as appended and once more after sorting it by
// employee numbers that keep that order, since a sorted list answers through its own index.
const char *const CardNumbers[] = {"x1", "Ab12", "c", "aB", "ab", "张三", "AB99", "abcdefgh"};

class FindCardListItemTest : public ::testing::TestWithParam<FindCase> {
  protected:
    void SetUp() override
    {
        int i = 0;
        for (const char *no : CardNumbers) {
            // The employee numbers run from "00" to "07"; the padding keeps text order equal to
            // row order even past ten entries. Every name is "ab", so a search that looked at
            // names would stop at row 0, where PartialFromTop expects 1.
            const TCardList entry{QString::fromUtf8(no), QString::number(i++).rightJustified(2, u'0'), "ab"};
            appended.append(entry);
            sorted.append(entry);
        }
        sorted.sort(1);
    }
    CardList appended;
    CardList sorted;
};

TEST_P(FindCardListItemTest, FindsTheFirstMatchingRowFromStart)
{
    const FindCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(FindCardListItem(c.kind, text, appended, c.start, c.wrap), c.expected);
    // Checks that sorting left the last entry in row 7. If the order had changed, the expected
    // rows would mean nothing for this list, so the test stops here.
    ASSERT_EQ(sorted.cardNo(7), "abcdefgh");
    EXPECT_EQ(FindCardListItem(c.kind, text, sorted, c.start, c.wrap), c.expected);
}

using K = CardListFindKind;
// Rows 0 to 7 are x1, Ab12, c, aB, ab, 张三, AB99, abcdefgh. Partial "ab" gives row 1 from the top
// and row 3 from row 2; exact "AB" passes over the longer Ab12 and takes row 3. "ab123" fails on
// Ab12, which is a prefix of the text and not the reverse. A wrapped search ends after one round,
// so "zz" gives -1. A start of 100 goes to the top only with wrap, and -5 counts as 0.
INSTANTIATE_TEST_SUITE_P(Cases, FindCardListItemTest,
                         ::testing::Values(FindCase{"PartialFromTop", K::Partial, "ab", 0, false, 1},
                                           FindCase{"PartialFromStartRow", K::Partial, "ab", 2, false, 3},
                                           FindCase{"StartRowItselfMatches", K::Partial, "AB", 4, false, 4},
                                           FindCase{"PartialWithoutWrapStopsAtTheEnd", K::Partial, "x", 1, false, -1},
                                           FindCase{"PartialWrapsToTheTop", K::Partial, "x", 1, true, 0},
                                           FindCase{"WrapStopsBackAtStart", K::Partial, "zz", 3, true, -1},
                                           FindCase{"WrapFromRowZeroEnds", K::Partial, "zz", 0, true, -1},
                                           FindCase{"ExactNeedsTheWholeNumber", K::Exact, "AB", 0, false, 3},
                                           FindCase{"ExactWraps", K::Exact, "c", 5, true, 2},
                                           FindCase{"LongerThanFourCharacters", K::Partial, "ABCDE", 0, false, 7},
                                           FindCase{"LongerThanTheNumber", K::Partial, "ab123", 0, false, -1},
                                           FindCase{"ChineseCardNumber", K::Partial, "张", 0, false, 5},
                                           FindCase{"ExactChinese", K::Exact, "张三", 0, false, 5},
                                           FindCase{"EmptyTextMatchesAnyRowPartially", K::Partial, "", 3, false, 3},
                                           FindCase{"OtherKindsFindNothing", K::Other, "ab", 0, true, -1},
                                           FindCase{"StartPastTheEndWraps", K::Partial, "x", 100, true, 0},
                                           FindCase{"StartPastTheEndWithoutWrap", K::Partial, "x", 100, false, -1},
                                           FindCase{"NegativeStartFromTheTop", K::Partial, "x", -5, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FindCardListItem, EmptyListFindsNothing)
{
    CardList list;
    // Empty text matches any row partially, so -1 can only come from there being no rows; wrapping
    // must not loop here either.
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, "", list, 0, true), -1);
}

TEST(FindCardListItem, OnlyAsciiLettersIgnoreCase)
{
    CardList list;
    list.append({QStringLiteral("Émile"), "", ""});
    list.append({QStringLiteral("émile"), "", ""});
    list.append({QStringLiteral("ΑΒ"), "", ""}); // Greek capitals
    // The é must match exactly, so row 0 with its É is passed over. In the next search M still
    // finds m, because only the accented letter keeps its case.
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, QStringLiteral("ém"), list, 0, false), 1);
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, QStringLiteral("ÉM"), list, 0, false), 0);
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, QStringLiteral("αβ"), list, 0, true), -1);
}

TEST(FindCardListItem, EveryAsciiLetterIgnoresCaseAndItsNeighboursDoNot)
{
    for (char upper = 'A'; upper <= 'Z'; ++upper) {
        // For example 'D' - 'A' + 'a' gives 'd'.
        const char lower = char(upper - 'A' + 'a');
        // Both directions are tried, since folding only the typed text or only the stored number
        // would pass one of them.
        for (const auto &[stored, typed] : {std::pair{upper, lower}, std::pair{lower, upper}}) {
            CardList list;
            // The 7 makes the number longer than the single letter, so the partial search tests a
            // prefix and the exact one needs both characters.
            list.append({QString(QLatin1Char(stored)) + "7", "", ""});
            EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, QString(QLatin1Char(typed)), list, 0, false), 0)
                << stored << " found by " << typed;
            EXPECT_EQ(FindCardListItem(CardListFindKind::Exact, QString(QLatin1Char(typed)) + "7", list, 0, false), 0)
                << stored << " found by " << typed;
        }
    }
    // The characters just before and after the letters in both cases lie 32 apart as well.
    for (const auto &[a, b] :
         {std::pair{'@', '`'}, std::pair{'[', '{'}, std::pair{'\\', '|'}, std::pair{']', '}'}, std::pair{'^', '~'}}) {
        // '@' is 0x40 and '`' is 0x60, the same distance as 'A' and 'a'. Folding by that one bit
        // without checking for a letter would wrongly make such pairs equal.
        for (const auto &[stored, typed] : {std::pair{a, b}, std::pair{b, a}}) {
            CardList list;
            list.append({QString(QLatin1Char(stored)), "", ""});
            EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, QString(QLatin1Char(typed)), list, 0, true), -1)
                << stored << " found by " << typed;
        }
    }
}

TEST(FindCardListItem, SearchesCardNumbersInTheSortedOrderWhateverTheSortColumn)
{
    // The order by name below relies on this locale's li, wang, zhang.
    CardCollator::setLocaleName("zh_CN");
    CardList list;
    list.append({"ab2", "ab", QStringLiteral("张")});
    list.append({"x", "ab", QStringLiteral("李")});
    list.append({"AB1", "x", QStringLiteral("王")});
    list.sort(2); // 李 x, 王 AB1, 张 ab2
    // Row 0 has "ab" as its employee number, so a search of that column would answer 0 instead of
    // 1.
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, "ab", list, 0, false), 1);
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, "ab", list, 2, false), 2);
    // Begins at AB1, whose employee number is "x", passes it and ab2, then wraps to card x in row
    // 0.
    EXPECT_EQ(FindCardListItem(CardListFindKind::Exact, "x", list, 1, true), 0);
    // Sorting again must renew what the search relies on: ab2 was in row 2 and is now in row 1,
    // while x went from row 0 to row 2.
    list.sort(0); // AB1, ab2, x
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, "AB2", list, 0, false), 1);
    EXPECT_EQ(FindCardListItem(CardListFindKind::Partial, "x", list, 0, false), 2);
    // The locale is shared by all tests and no fixture resets it here. The EXPECT checks above
    // don't leave the function when they fail, so this line is still reached.
    CardCollator::setLocaleName({});
}

} // namespace
