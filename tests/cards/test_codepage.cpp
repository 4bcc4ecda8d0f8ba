// The operating system's code pages as the program sees them (iconv here, Win32 on Windows).
#include "cards/CodePage.h"

#include "support/FakeCodePages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// Sets or clears environment variables for one test and puts the old values back.
class EnvironmentGuard {
  public:
    // Restores in reverse order because a name may have been set more than once. If LANG was
    // changed twice, the second entry holds the first test value and the first entry holds the
    // original, which therefore has to be written last.
    ~EnvironmentGuard()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // Passing null clears the variable. Each call adds an entry, even for a name already saved.
    void set(const std::string &name, const char *value)
    {
        const char *old = std::getenv(name.c_str());
        // The old value is copied before the change, since setenv may invalidate the pointer from
        // getenv. An unset variable is kept as nullopt, apart from one that was set but empty.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Takes ints so that values above 0x7F can be listed without a narrowing error. Zero bytes are
// kept, because the string grows by count and not up to a terminator.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// The three settings as they would come from the environment, with null for a variable that is not
// set.
struct LocaleCase {
    const char *lcAll;
    const char *lcCtype;
    const char *lang;
    unsigned codePage;
};

class LocaleCodePage : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleCodePage, TraditionalChineseLocalesRunBig5)
{
    const LocaleCase &c = GetParam();
    EXPECT_EQ(codePageForLocale(c.lcAll, c.lcCtype, c.lang), c.codePage);
}

// The region decides, not the encoding after the dot: zh_TW.UTF-8 and a bare zh_MO both give 950.
// Whatever names none of TW, HK or MO ends at 936, including no locale at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleCodePage,
    ::testing::Values(LocaleCase{nullptr, nullptr, nullptr, 936}, LocaleCase{nullptr, nullptr, "zh_TW.UTF-8", 950},
                      LocaleCase{nullptr, nullptr, "zh_HK.Big5-HKSCS", 950}, LocaleCase{nullptr, nullptr, "zh_MO", 950},
                      LocaleCase{nullptr, nullptr, "zh_CN.UTF-8", 936}, LocaleCase{nullptr, nullptr, "zh_SG.GBK", 936},
                      LocaleCase{nullptr, nullptr, "en_US.UTF-8", 936}, LocaleCase{nullptr, nullptr, "C", 936},
                      // LC_ALL wins over LC_CTYPE, which wins over LANG; empty means unset.
                      LocaleCase{"zh_TW.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", 950},
                      LocaleCase{"C", "zh_TW.UTF-8", "zh_TW.UTF-8", 936},
                      LocaleCase{nullptr, "zh_HK.UTF-8", "en_US.UTF-8", 950}, LocaleCase{"", "", "zh_TW.UTF-8", 950},
                      LocaleCase{nullptr, nullptr, "zh", 936}));

class SystemCodePage : public ::testing::Test {
  protected:
    // Destroyed with the fixture after each test, so the variables are put back even when an
    // assertion ends the test early.
    EnvironmentGuard env;
};

TEST_F(SystemCodePage, FollowsTheLocaleUnlessOverridden)
{
    // These two would win over LANG if the machine running the test had them set.
    env.set("LC_ALL", nullptr);
    env.set("LC_CTYPE", nullptr);
    env.set("LANG", "zh_TW.UTF-8");
    env.set("TL310_CODEPAGE", nullptr);
    EXPECT_EQ(codePages().systemCodePage(), 950u);

    // The change must show at once, so the provider cannot keep the answer of an earlier call.
    env.set("TL310_CODEPAGE", "936");
    EXPECT_EQ(codePages().systemCodePage(), 936u);

    // This locale alone would give 936, so 950 can only come from the override.
    env.set("LANG", "en_GB.UTF-8");
    env.set("TL310_CODEPAGE", "950");
    EXPECT_EQ(codePages().systemCodePage(), 950u);
}

TEST_F(SystemCodePage, IgnoresAnOverrideThatIsNoUsableCodePage)
{
    // The locale gives 950 and not the general fallback 936, which shows that a bad override leads
    // back to the locale.
    env.set("LC_ALL", "zh_HK.UTF-8");
    // The whole text must be a number: "95O" ends in a letter and "950 " in a blank. 0 and 31999
    // do parse, but are no valid code pages.
    for (const char *bad : {"", "95O", "-950", "950 ", "99999999999", "0", "31999"}) {
        env.set("TL310_CODEPAGE", bad);
        EXPECT_EQ(codePages().systemCodePage(), 950u) << "TL310_CODEPAGE=" << bad;
    }
}

TEST_F(SystemCodePage, CodePageZeroMeansTheSystemCodePage)
{
    env.set("TL310_CODEPAGE", "950");
    const std::string big5 = bytes({0xAA, 0x46, 0xB0, 0xEA});
    EXPECT_EQ(codePages().toWide(big5, 0), u"東國");
    EXPECT_EQ(codePages().fromWide(u"東國", 0, '?'), big5);

    env.set("TL310_CODEPAGE", "936");
    // Page 0 is resolved anew at each call. The simplified 东 proves the switch, as Big5 lacks it
    // and would give '?'.
    EXPECT_EQ(codePages().fromWide(u"东国", 0, '?'), bytes({0xB6, 0xAB, 0xB9, 0xFA}));
}

TEST(CodePages, TheChineseCodePagesAreThereAndNonsenseIsNot)
{
    const CodePageProvider &cp = codePages();
    EXPECT_TRUE(cp.isValidCodePage(936));
    EXPECT_TRUE(cp.isValidCodePage(950));
    EXPECT_FALSE(cp.isValidCodePage(0));
    EXPECT_FALSE(cp.isValidCodePage(31999));
}

TEST(CodePages, LeadBytesOfTheChineseCodePages)
{
    const CodePageProvider &cp = codePages();
    for (unsigned page : {936u, 950u}) {
        for (int b = 0; b < 256; ++b) {
            // Both pages share one range; 0x80 and 0xFF lie just outside it.
            const bool lead = b >= 0x81 && b <= 0xFE;
            EXPECT_EQ(cp.isLeadByte(page, static_cast<uint8_t>(b)), lead) << page << " byte " << b;
        }
    }
}

TEST(CodePages, LeadBytesOfOtherCodePagesComeFromTheConverter)
{
    // Shift-JIS: lead bytes 0x81-0x9F and 0xE0-0xFC, half-width katakana in between.
    const CodePageProvider &cp = codePages();
    // Page 932 depends on the converters installed, unlike 936 and 950, which the tests require.
    if (!cp.isValidCodePage(932))
        GTEST_SKIP() << "no converter for code page 932 on this system";
    EXPECT_TRUE(cp.isLeadByte(932, 0x81));
    EXPECT_TRUE(cp.isLeadByte(932, 0xE0));
    EXPECT_FALSE(cp.isLeadByte(932, 0xB1));
    EXPECT_FALSE(cp.isLeadByte(932, 0x41));
    // Page 1252 has one byte per character, so even a high byte leads nothing.
    EXPECT_FALSE(cp.isLeadByte(1252, 0xE9));
}

struct DecodeCase {
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char *what;
    unsigned codePage;
    std::string input;
    std::u16string expected;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheCharactersOfTheCodePage)
{
    EXPECT_EQ(codePages().toWide(GetParam().input, GetParam().codePage), GetParam().expected);
}

// In badTrail, 0xAA cannot pair with 0x20, so only the first byte becomes '?' and the blank is
// read again as itself. The embedded zero needs an explicit length, or the expected string would
// end after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(DecodeCase{"gb2312", 936, bytes({0xB6, 0xAB, 0xB9, 0xFA, 'A', '1'}), u"东国A1"},
                      DecodeCase{"big5", 950, bytes({0xAA, 0x46, 0xB0, 0xEA, 0xA1, 0x41}), u"東國，"},
                      DecodeCase{"embeddedNul", 936, bytes({'a', 0, 'b'}), std::u16string(u"a\0b", 3)},
                      // Bytes that start no character show as '?' and the rest is still read.
                      DecodeCase{"strayByte", 936, bytes({'a', 0xFF, 'b'}), u"a?b"},
                      DecodeCase{"cutOffLead", 936, bytes({0xB6, 0xAB, 0xB9}), u"东?"},
                      DecodeCase{"badTrail", 950, bytes({0xAA, 0x20, 'x'}), u"? x"},
                      DecodeCase{"empty", 936, std::string(), u""}),
    [](const auto &info) { return std::string(info.param.what); });

struct EncodeCase {
    const char *what;
    unsigned codePage;
    std::u16string input;
    // Written once for each UTF-16 unit that has no code: 张 gives one '#', the emoji, a surrogate
    // pair, gives two.
    char defaultChar;
    std::string expected;
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, LacksBecomeTheDefaultCharacter)
{
    const EncodeCase &c = GetParam();
    EXPECT_EQ(codePages().fromWide(c.input, c.codePage, c.defaultChar), c.expected);
}

// The loneSurrogate literal is split in two so that the b is not read as another hex digit of the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Encode,
    ::testing::Values(EncodeCase{"gb2312", 936, u"张三 7", '?', bytes({0xD5, 0xC5, 0xC8, 0xFD, ' ', '7'})},
                      EncodeCase{"big5", 950, u"張", '?', bytes({0xB1, 0x69})},
                      // A simplified character that Big5 lacks; outside the BMP each UTF-16 unit counts, as on
                      // Windows.
                      EncodeCase{"big5Lacks", 950, u"张\U0001F600x", '#', bytes({'#', '#', '#', 'x'})},
                      EncodeCase{"loneSurrogate", 936,
                                 std::u16string(u"a\xD800"
                                                u"b"),
                                 '?', "a?b"},
                      EncodeCase{"trailingSurrogate", 936, std::u16string(u"a\xD83D"), '?', "a?"},
                      EncodeCase{"empty", 936, u"", '?', ""}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(CodePages, AnUnknownCodePageFailsWithEmptyResults)
{
    // No default characters are written here. The result looks like that of empty input, so
    // isValidCodePage is what tells the two apart.
    EXPECT_EQ(codePages().toWide("abc", 31999), u"");
    EXPECT_EQ(codePages().fromWide(u"abc", 31999, '?'), "");
}

TEST(CodePages, AnInstalledProviderStandsInUntilRemoved)
{
    const CodePageProvider *system = &codePages();
    EXPECT_EQ(system, &systemCodePages());
    {
        // 950 is the system page of the fake and 936 is listed as missing, so for 936 it reports
        // no lead bytes and decodes nothing.
        FakeCodePages fake(950, {936});
        EXPECT_EQ(&codePages(), &fake);
        EXPECT_EQ(codePages().systemCodePage(), 950u);
        EXPECT_FALSE(codePages().isValidCodePage(936));
        EXPECT_FALSE(codePages().isLeadByte(936, 0xB6));
        EXPECT_EQ(codePages().toWide(bytes({0xB6, 0xAB}), 936), u"");
        {
            // Providers nest: when the inner one goes out of scope the outer fake is back, not the
            // system's. They must therefore be removed in the reverse order of their creation.
            FakeCodePages inner(936);
            EXPECT_EQ(&codePages(), &inner);
        }
        EXPECT_EQ(&codePages(), &fake);
    }
    EXPECT_EQ(&codePages(), system);
}

} // namespace
