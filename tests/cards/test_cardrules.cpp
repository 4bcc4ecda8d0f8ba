/*
 * Feeds sample text and numbers to the card rules and compares the verdicts. Small helpers chain a
 * text conversion with the rule that judges it, so the money and card number rows run from the
 * typed text to the enum value, while the other tests call the rules directly. Conversion and rule
 * are exercised together because a failed conversion is itself a verdict, NotANumber, and the
 * width of the integer conversion decides where that verdict begins. Most cases sit in local
 * tables, with SCOPED_TRACE naming the row that fails.
 */
#include <gtest/gtest.h>

#include "platform/Convert.h"
#include "cards/CardRules.h"

using namespace CardRules;

namespace {

// The money field as the program reads it: its own floating-point conversion, then the rule.
MoneyResult money(const char *text)
{
    const QString t = QString::fromUtf8(text);
    // The rule gets both the converted number and the text. The number alone could not settle
    // ties: 0.25000000000000000001 becomes exactly 0.25 as a double, yet must round up.
    return CheckMoney(TryStrToFloat(t), t);
}

CardNoCheck singleCardNo(const char *text)
{
    // The text is filled in before it is converted, so an empty field becomes "00000", reads as 0
    // and passes. The batch helper has no such step, and there an empty field is not a number.
    return CheckSingleCardNo(TryStrToInt(SingleCardNoText(QString::fromUtf8(text))));
}

CardNoCheck batchCardNo(const char *text)
{
    // With 64 bits, 2147483648 still converts and is refused as too large; the 32-bit conversion
    // of the single write reports the same text as not a number.
    return CheckBatchCardNo(TryStrToInt64(QString::fromUtf8(text)));
}

} // namespace

TEST(CardStyles, ItemsAndCodesMapBothWays)
{
    EXPECT_EQ(StyleCodeForItem(0), 830);
    EXPECT_EQ(StyleCodeForItem(1), 880);
    EXPECT_EQ(StyleCodeForItem(2), 690);
    // An item on either side of 0 to 2 gives code 0, and code 0 maps back to -1, so the failure
    // value cannot turn into a real item.
    EXPECT_EQ(StyleCodeForItem(-1), 0);
    EXPECT_EQ(StyleCodeForItem(3), 0);
    for (int item = 0; item < 3; ++item)
        EXPECT_EQ(StyleItemForCode(StyleCodeForItem(item)), item);
    EXPECT_EQ(StyleItemForCode(999), -1);
    EXPECT_EQ(StyleItemForCode(0), -1);
}

TEST(CardStyles, FieldRulesPerStyle)
{
    struct Case {
        // Seven characters are just enough for 1048575, the largest card number the number rules
        // accept. Item -1 gets length 0 and takes nothing.
        int item, maxLength;
        bool numeric, money, overPwd;
    } cases[] = {
        {0, 7, true, true, false},
        {1, 14, false, false, false},
        {2, 7, true, true, true},
        {-1, 0, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(CardNoMaxLength(c.item), c.maxLength);
        EXPECT_EQ(IsNumericStyle(c.item), c.numeric);
        EXPECT_EQ(StyleTakesMoney(c.item), c.money);
        EXPECT_EQ(StyleTakesOverPwd(c.item), c.overPwd);
    }
}

TEST(MoneyRule, ChecksAndTenths)
{
    struct Case {
        const char *text;
        MoneyCheck check;
        // Ties go to the even tenth: 12.35 is 123.5 tenths and gives 124, 12.25 is 122.5 and gives
        // 122. The highest result is 65535, which is why 6553.5 passes and 6553.6 does not.
        int32_t tenths;
    } cases[] = {
        {"6553.5", MoneyCheck::Ok, 65535},
        {"6553.6", MoneyCheck::TooLarge, 0},
        {"6554", MoneyCheck::TooLarge, 0},
        {"12.34", MoneyCheck::Ok, 123},
        {"12.36", MoneyCheck::Ok, 124},
        // Exactly halfway in decimal: to the even neighbour, whatever the binary double says.
        {"12.35", MoneyCheck::Ok, 124},
        {"12.25", MoneyCheck::Ok, 122},
        {"0.05", MoneyCheck::Ok, 0},
        {"0.15", MoneyCheck::Ok, 2},
        {"0.2500001", MoneyCheck::Ok, 3},
        {"1.45", MoneyCheck::Ok, 14},
        {"0", MoneyCheck::Ok, 0},
        {"-0", MoneyCheck::Ok, 0},
        {" 7 ", MoneyCheck::Ok, 70},
        {"1e3", MoneyCheck::Ok, 10000},
        {"125e-2", MoneyCheck::Ok, 12},
        {"5.", MoneyCheck::Ok, 50},
        {".5", MoneyCheck::Ok, 5},
        {"-0.1", MoneyCheck::Negative, 0},
        {"-5", MoneyCheck::Negative, 0},
        {"", MoneyCheck::NotANumber, 0},
        {"12a", MoneyCheck::NotANumber, 0},
        {"1.2.3", MoneyCheck::NotANumber, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const MoneyResult r = money(c.text);
        EXPECT_EQ(r.check, c.check);
        // The zeros in the refused rows are only fillers, so tenths is compared for accepted
        // amounts alone.
        if (c.check == MoneyCheck::Ok) {
            EXPECT_EQ(r.tenths, c.tenths);
        }
    }
}

TEST(MoneyRule, DecimalTenthsRoundsTheTextNotTheDouble)
{
    // As a double this is exactly 0.25, a tie that would go down to 2; the text lies above it.
    EXPECT_EQ(DecimalTenths(QStringLiteral("0.25000000000000000001")), 3);
    EXPECT_EQ(money("0.25000000000000000001").tenths, 3);
    // 26.5 tenths goes down to the even 26, while 27.5 in the next line goes up to 28. The sign
    // does not change the rounding, and refusing negative amounts is left to CheckMoney.
    EXPECT_EQ(DecimalTenths(QStringLiteral("2.65")), 26);
    EXPECT_EQ(DecimalTenths(QStringLiteral("2.75")), 28);
    EXPECT_EQ(DecimalTenths(QStringLiteral("-2.75")), -28);
    EXPECT_EQ(DecimalTenths(QStringLiteral("0.00000000000000000000001")), 0);
    // Too small for a double, but still a well-formed number: it rounds to 0 and is no failure.
    EXPECT_EQ(DecimalTenths(QStringLiteral("1e-400")), 0);
    // Failure is an empty optional, for a result too big to hold as well as for malformed text: no
    // digits before the exponent, none after it, or a blank inside.
    EXPECT_FALSE(DecimalTenths(QStringLiteral("1e30")).has_value());
    EXPECT_FALSE(DecimalTenths(QStringLiteral("e5")).has_value());
    EXPECT_FALSE(DecimalTenths(QStringLiteral("1e")).has_value());
    EXPECT_FALSE(DecimalTenths(QStringLiteral("1 2")).has_value());
}

TEST(TimesRule, LimitAndConversion)
{
    EXPECT_EQ(CheckTimes(TryStrToInt(QStringLiteral("65535"))), TimesCheck::Ok);
    EXPECT_EQ(CheckTimes(TryStrToInt(QStringLiteral("65536"))), TimesCheck::TooLarge);
    EXPECT_EQ(CheckTimes(TryStrToInt(QStringLiteral("0"))), TimesCheck::Ok);
    // Unlike the single card number, an empty count is not filled with zeros.
    EXPECT_EQ(CheckTimes(TryStrToInt(QStringLiteral(""))), TimesCheck::NotANumber);
    EXPECT_EQ(CheckTimes(TryStrToInt(QStringLiteral("1.5"))), TimesCheck::NotANumber);
}

TEST(CardNumberRule, SingleWrite)
{
    // A null string and one of blanks only both count as empty.
    EXPECT_EQ(SingleCardNoText(QString()), QStringLiteral("00000"));
    EXPECT_EQ(SingleCardNoText(QStringLiteral("   ")), QStringLiteral("00000"));
    // Any other text goes to the card as it stands, blanks included.
    EXPECT_EQ(SingleCardNoText(QStringLiteral(" 12")), QStringLiteral(" 12"));

    struct Case {
        const char *text;
        CardNoCheck check;
    } cases[] = {
        {"", CardNoCheck::Ok},
        {"1048575", CardNoCheck::Ok},
        {"1048576", CardNoCheck::TooLarge},
        {"12a", CardNoCheck::NotANumber},
        {"-5", CardNoCheck::Ok},
        {"2147483647", CardNoCheck::TooLarge},
        // Beyond 32 bits the single write's conversion fails: not a number.
        {"2147483648", CardNoCheck::NotANumber},
        {"A001", CardNoCheck::NotANumber},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(singleCardNo(c.text), c.check);
    }
}

TEST(CardNumberRule, Batch)
{
    struct Case {
        const char *text;
        CardNoCheck check;
    } cases[] = {
        {"1048575", CardNoCheck::Ok},
        {"1048576", CardNoCheck::TooLarge},
        {"2147483648", CardNoCheck::TooLarge},
        {"9223372036854775807", CardNoCheck::TooLarge},
        {"9223372036854775808", CardNoCheck::NotANumber},
        {"-5", CardNoCheck::Ok},
        {"", CardNoCheck::NotANumber},
        {"12a", CardNoCheck::NotANumber},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(batchCardNo(c.text), c.check);
    }
}

TEST(GroupBlock, CodeAndSectorZero)
{
    // The two low bits are cleared and the rest stays: 71 is 64 + 4 + 3 and gives 68.
    EXPECT_EQ(GroupBlockCode(2), 0);
    EXPECT_EQ(GroupBlockCode(66), 64);
    EXPECT_EQ(GroupBlockCode(6), 4);
    EXPECT_EQ(GroupBlockCode(71), 68);
    EXPECT_TRUE(IsSectorZero(0));
    // 64 counts like 0 and 68 like 4, so the 64 bit has no say in whether this is sector zero.
    EXPECT_TRUE(IsSectorZero(64));
    EXPECT_FALSE(IsSectorZero(4));
    EXPECT_FALSE(IsSectorZero(68));
}
