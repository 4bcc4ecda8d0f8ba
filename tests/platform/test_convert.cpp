// Text-to-number conversions at the ends of their ranges, and number formatting for the operator
// whatever the locale.
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/TL_Consts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

TEST(Convert, SignedIntegersAtTheEndsOfTheirRange)
{
    constexpr int32_t min32 = std::numeric_limits<int32_t>::min();
    constexpr int32_t max32 = std::numeric_limits<int32_t>::max();
    constexpr int64_t min64 = std::numeric_limits<int64_t>::min();
    constexpr int64_t max64 = std::numeric_limits<int64_t>::max();
    // An empty optional means the text must be refused at that width, either as out of range or,
    // like --1, as malformed. So 2147483648 is refused as 32 bits and accepted as 64.
    struct Case {
        const char *text;
        std::optional<int32_t> as32;
        std::optional<int64_t> as64;
    } cases[] = {
        {"-2147483648", min32, int64_t{min32}},
        {"2147483647", max32, int64_t{max32}},
        {"-2147483649", std::nullopt, int64_t{min32} - 1},
        {"2147483648", std::nullopt, int64_t{max32} + 1},
        {" -0x80000000", min32, int64_t{min32}},
        {"-9223372036854775808", std::nullopt, min64},
        {"9223372036854775807", std::nullopt, max64},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"--1", std::nullopt, std::nullopt},
    };
    // Each text goes through both forms of the conversion: the Try functions return an empty
    // optional where the others throw UserError.
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(TryStrToInt(text), c.as32) << c.text;
        EXPECT_EQ(TryStrToInt64(text), c.as64) << c.text;
        if (c.as32) {
            EXPECT_EQ(StrToInt(text), *c.as32) << c.text;
        } else {
            EXPECT_THROW(StrToInt(text), UserError) << c.text;
        }
        if (c.as64) {
            EXPECT_EQ(StrToInt64(text), *c.as64) << c.text;
        } else {
            EXPECT_THROW(StrToInt64(text), UserError) << c.text;
        }
    }
}

// Qt hands the environment's locale to the C library; a comma-decimal one must not reach the
// numbers the operator reads.
class CommaDecimalLocale : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A null locale only queries the current setting. The name is copied into a string because
        // later setlocale calls may overwrite the buffer it points to.
        previous_ = std::setlocale(LC_ALL, nullptr);
        // Systems spell the name differently, so the first spelling that setlocale accepts is
        // used.
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                set_ = true;
                break;
            }
        }
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, which is
        // why it checks set_.
        if (!set_)
            GTEST_SKIP() << "no German locale on this system (tools/test generates de_DE.UTF-8)";
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    }
    void TearDown() override
    {
        // The locale belongs to the whole process and would otherwise carry over into later tests.
        if (set_)
            std::setlocale(LC_ALL, previous_.c_str());
    }

  private:
    std::string previous_;
    bool set_ = false;
};

TEST_F(CommaDecimalLocale, NumbersKeepTheDecimalPoint)
{
    // If the locale reached the formatting, 1.3 would come out as 1,30.
    EXPECT_EQ(Format(TL_Consts::sModelTextFmt, "TL-310", "", 1.3), QStringLiteral(" TL-310 1.30"));
    EXPECT_EQ(Format(TL_Consts::sVersionFmt, 1.01), QStringLiteral("-Ver 1.01"));
    EXPECT_EQ(Format("%.15g", 12.5), QStringLiteral("12.5"));
    // The comma inside the string argument must survive, and the integer must get no grouping
    // marks.
    EXPECT_EQ(Format("%d|%s", 1234567, "a,b"), QStringLiteral("1234567|a,b"));
    // The formatting leaves the locale as it found it.
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
}

} // namespace
