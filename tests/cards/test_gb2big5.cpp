// Simplified/traditional characters and GB2312/Big5 pairs, by table and through the code pages.
#include "cards/GB2Big5.h"

#include "support/FakeCodePages.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

struct CharCase {
    const char *what;
    std::u16string traditional;
    std::u16string simplified;
};

class Characters : public ::testing::TestWithParam<CharCase> {};

TEST_P(Characters, ConvertBothWays)
{
    const CharCase &c = GetParam();
    EXPECT_EQ(ToSimplified(c.traditional), c.simplified);
    EXPECT_EQ(ToTraditional(c.simplified), c.traditional);
}

INSTANTIATE_TEST_SUITE_P(Cases, Characters,
                         ::testing::Values(CharCase{"eastCountry", u"東國", u"东国"},
                                           CharCase{"surname", u"張偉", u"张伟"},
                                           CharCase{"unchanged", u"Li Ming 2024，（）！", u"Li Ming 2024，（）！"},
                                           CharCase{"mixed", u"A東1國b", u"A东1国b"},
                                           CharCase{"rangeEnds", u"\u4E00\u9FA5", u"\u4E00\u9FA5"},
                                           CharCase{"empty", u"", u""}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(Characters, OneWayMappingsOfTheTables)
{
    // Two traditional characters share one simplified form; the way back takes the first.
    EXPECT_EQ(ToSimplified(u"髮發"), u"发发");
    EXPECT_EQ(ToTraditional(u"发万"), u"發萬");
    // The usual form, which may be the character itself, and the form Big5 holds.
    EXPECT_EQ(ToTraditional(u"胡周面俊为众启峰群"), u"胡周面俊為眾啟峰群");
    // Characters already of the other kind stay as they are.
    EXPECT_EQ(ToSimplified(u"东"), u"东");
    EXPECT_EQ(ToTraditional(u"東"), u"東");
}

TEST(Characters, CodesOutsideTheRangeAndStraySurrogatesPass)
{
    const std::u16string odd = u"\u4DFF\u9FA6\U00020000\xD800\xDFFF\uFFFF";
    EXPECT_EQ(ToSimplified(odd), odd);
    EXPECT_EQ(ToTraditional(odd), odd);
}

struct PairCase {
    const char *what;
    std::string gb;
    std::string big5;
};

// Pairs that convert back and forth unchanged.
class PairTables : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairTables, ConvertBothWays)
{
    EXPECT_EQ(GBToBig5ByTable(GetParam().gb), GetParam().big5);
    EXPECT_EQ(Big5ToGBByTable(GetParam().big5), GetParam().gb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairTables,
    ::testing::Values(PairCase{"eastCountry", bytes({0xB6, 0xAB, 0xB9, 0xFA}), bytes({0xAA, 0x46, 0xB0, 0xEA})},
                      PairCase{"ascii", "Zhang 3 #1", "Zhang 3 #1"},
                      PairCase{"mixed", bytes({'A', 0xD5, 0xC5, '9'}), bytes({'A', 0xB1, 0x69, '9'})},
                      PairCase{"loneLastByte", bytes({0xB6, 0xAB, 0xB9}), bytes({0xAA, 0x46, 0xB9})},
                      PairCase{"empty", "", ""}),
    [](const auto &info) { return std::string(info.param.what); });

struct OneWayCase {
    const char *what;
    bool fromGB;
    std::string input;
    std::string expected;
};

class PairTablesOneWay : public ::testing::TestWithParam<OneWayCase> {};

TEST_P(PairTablesOneWay, Converts)
{
    const OneWayCase &c = GetParam();
    EXPECT_EQ(c.fromGB ? GBToBig5ByTable(c.input) : Big5ToGBByTable(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairTablesOneWay,
    ::testing::Values(OneWayCase{"lastGBRow", true, bytes({0xF7, 0xA1}), bytes({0xC6, 0x52})},
                      OneWayCase{"gbWithoutCounterpart", true, bytes({0xF7, 0xFE, 'x'}), "  x"},
                      OneWayCase{"gbFullWidthSpace", true, bytes({0xA1, 0xA1}), bytes({0xA1, 0x40})},
                      OneWayCase{"big5FullWidthSpace", false, bytes({0xA1, 0x40, 0xA4, 0x40}),
                                 bytes({' ', ' ', 0xD2, 0xBB})},
                      OneWayCase{"big5WithoutCounterpart", false, bytes({0xF9, 0xD5}), "  "},
                      // GBK's own rows (first byte below A1, or above F7) are no GB2312 pairs: copied byte by byte.
                      OneWayCase{"gbkOnly", true, bytes({0x81, 0x40, 0xF8, 0xA1}), bytes({0x81, 0x40, 0xF8, 0xA1})},
                      // A second byte outside the pair range: the first is copied and the second starts over.
                      OneWayCase{"gbBadTrail", true, bytes({0xB6, 0x41, 0xB6, 0xAB}), bytes({0xB6, 0x41, 0xAA, 0x46})},
                      // 抖 then a lone last byte.
                      OneWayCase{"gbTrailIsLead", true, bytes({0xB6, 0xB6, 0xAB}), bytes({0xA7, 0xDD, 0xAB})},
                      // Big5 user rows below A1 pass the test but lie before the table: one byte at a time.
                      OneWayCase{"big5BeforeTable", false, bytes({0x81, 0xAA, 0x46}), bytes({0x81, 0xB6, 0xAB})},
                      OneWayCase{"big5BadTrail", false, bytes({0xAA, 0x7F, 'x'}), bytes({0xAA, 0x7F, 'x'})},
                      OneWayCase{"big5LastRow", false, bytes({0xFE, 0xFE}), "  "},
                      OneWayCase{"big5UserRow", false, bytes({0xFE, 0x40}), "  "}),
    [](const auto &info) { return std::string(info.param.what); });

// Whatever arrives (fuzzed names, binary garbage), both table conversions keep the length.
TEST(PairTables, KeepTheLengthOfAnyInput)
{
    std::mt19937 random(310);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> highByte(0x80, 0xFF);
    for (int round = 0; round < 2000; ++round) {
        std::string input(static_cast<size_t>(round % 37), '\0');
        for (char &c : input)
            c = static_cast<char>(round % 2 ? highByte(random) : byte(random));
        EXPECT_EQ(GBToBig5ByTable(input).size(), input.size());
        EXPECT_EQ(Big5ToGBByTable(input).size(), input.size());
    }
}

TEST(CodePageToWide, DecodesInTheGivenCodePage)
{
    EXPECT_EQ(CodePageToWide(bytes({0xB6, 0xAB}), 936), u"东");
    EXPECT_EQ(CodePageToWide(bytes({0xAA, 0x46}), 950), u"東");
    EXPECT_EQ(CodePageToWide("", 936), u"");
    FakeCodePages fake(950, {936});
    EXPECT_EQ(CodePageToWide(bytes({0xB6, 0xAB}), 936), u"");
    EXPECT_EQ(CodePageToWide(bytes({0xAA, 0x46}), 0), u"東");
}

TEST(WideToCodePage, ReplacesWhatTheCodePageLacks)
{
    EXPECT_EQ(WideToCodePage(u"東國", 950, '?'), bytes({0xAA, 0x46, 0xB0, 0xEA}));
    EXPECT_EQ(WideToCodePage(u"东x", 950, '*'), "*x");
    EXPECT_EQ(WideToCodePage(u"", 936, '?'), "");
    FakeCodePages fake(936, {950});
    EXPECT_EQ(WideToCodePage(u"東", 950, '?'), "");
    EXPECT_TRUE(fake.encoded == std::vector<unsigned>{950});
}

TEST(GBToBig5, GoesThroughTheCodePagesWhenBothAreThere)
{
    FakeCodePages fake(950);
    // 鳌 has its own traditional form in the character tables; the pair table picks another code.
    const std::string gb = bytes({0xF7, 0xA1, 0xB6, 0xAB, 0xD5, 0xC5});
    EXPECT_EQ(GBToBig5(gb), bytes({0xF7, 0xB4, 0xAA, 0x46, 0xB1, 0x69}));
    EXPECT_TRUE(fake.decoded == std::vector<unsigned>{936});
    EXPECT_TRUE(fake.encoded == std::vector<unsigned>{950});
    // Characters Big5 lacks become '?', unlike the table's two spaces.
    EXPECT_EQ(GBToBig5(bytes({0xA4, 0xA2})), "?");
}

class GBToBig5ByTableFallback : public ::testing::TestWithParam<unsigned> {};

TEST_P(GBToBig5ByTableFallback, UsesTheTableWhenACodePageIsMissing)
{
    FakeCodePages fake(950, {GetParam()});
    const std::string gb = bytes({0xF7, 0xA1, 0xB6, 0xAB, 'a', 0xA4, 0xA2});
    EXPECT_EQ(GBToBig5(gb), GBToBig5ByTable(gb));
    EXPECT_EQ(GBToBig5(gb), bytes({0xC6, 0x52, 0xAA, 0x46, 'a', ' ', ' '}));
    EXPECT_TRUE(fake.decoded.empty());
    EXPECT_TRUE(fake.encoded.empty());
}

INSTANTIATE_TEST_SUITE_P(MissingCodePage, GBToBig5ByTableFallback, ::testing::Values(936u, 950u));

TEST(PairTables, LeadBytesComeFromTheSystemWhenItHasTheCodePage)
{
    // A provider whose 936 knows no lead bytes: no pair passes the test.
    class NoLeadBytes : public FakeCodePages {
      public:
        NoLeadBytes() : FakeCodePages(936) {}
        bool isLeadByte(unsigned, uint8_t) const override { return false; }
    } provider;
    const std::string gb = bytes({0xB6, 0xAB});
    EXPECT_EQ(GBToBig5ByTable(gb), gb);
    EXPECT_EQ(Big5ToGBByTable(bytes({0xAA, 0x46})), bytes({0xAA, 0x46}));
}

} // namespace
