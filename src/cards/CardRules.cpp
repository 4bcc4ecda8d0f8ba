/*
 * Maps style items to codes and back, tells which inputs a style takes, and checks numbers the
 * caller has parsed against their limits. The functions keep no state, and an empty optional
 * stands for text that was not a number. Money takes two steps: CheckMoney tests the range on the
 * double, then takes the amount from the typed text through DecimalTenths, so that binary
 * fractions do not disturb the rounding.
 */
#include "cards/CardRules.h"

#include <cmath>

namespace CardRules {

int32_t StyleCodeForItem(int item)
{
    switch (item) {
    case 0: return kStyleStandard;
    case 1: return kStyleLong;
    case 2: return kStyleNewPos;
    default: return 0;
    }
}

int StyleItemForCode(int32_t code)
{
    switch (code) {
    case kStyleStandard: return 0;
    case kStyleLong: return 1;
    case kStyleNewPos: return 2;
    // Not 0 as in StyleCodeForItem, because 0 is a real item here.
    default: return -1;
    }
}

bool IsNumericStyle(int item)
{
    return item == 0 || item == 2;
}

int CardNoMaxLength(int item)
{
    if (IsNumericStyle(item))
        return 7;
    return item == 1 ? 14 : 0;
}

bool StyleTakesMoney(int item)
{
    return IsNumericStyle(item);
}

bool StyleTakesOverPwd(int item)
{
    return item == 2;
}

// Works on the decimal digits without a double and rounds value × 10 half to even. "1.25" gives
// digits 125 and shift -1, so head 12 and tail 5, and stays 12; "1.35" gives 14. Text with no
// digits, or with anything left over after the number, gives nullopt.
std::optional<int64_t> DecimalTenths(const QString &input)
{
    const QString t = input.trimmed();
    int i = 0;
    const int n = t.size();
    bool negative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    QString digits;
    int fractionDigits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
            if (point)
                ++fractionDigits;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty())
        return std::nullopt;
    int exponent = 0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            expNegative = t[i] == QLatin1Char('-');
            ++i;
        }
        // An exponent mark with nothing after it, as in "1e" or "1e+", is not a number.
        if (i >= n)
            return std::nullopt;
        for (; i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i) {
            // Saturate: anything this far out is zero or out of range either way.
            if (exponent < 100000)
                exponent = exponent * 10 + (t[i].unicode() - '0');
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;

    // value × 10 = digits × 10^shift
    while (digits.size() > 1 && digits[0] == QLatin1Char('0'))
        digits.remove(0, 1);
    // The + 1 is the factor of ten: "12.5" has one fraction digit, so shift is 0 and the digits
    // 125 are already the tenths.
    const int64_t shift = int64_t(exponent) - fractionDigits + 1;
    if (digits == QLatin1String("0"))
        return int64_t(0);
    int64_t whole = 0;
    if (shift >= 0) {
        // At most 15 digits in the result keeps the conversion and the multiplying loop well
        // inside int64_t.
        if (digits.size() + shift > 15)
            return std::nullopt;
        whole = digits.toLongLong();
        for (int64_t k = 0; k < shift; ++k)
            whole *= 10;
    } else {
        const int64_t cut = -shift;
        if (cut > digits.size())
            return int64_t(0); // below a hundredth of a tenth: rounds to zero
        const QString head = digits.left(digits.size() - int(cut));
        const QString tail = digits.mid(digits.size() - int(cut));
        if (head.size() > 15)
            return std::nullopt;
        // An empty head means less than one tenth: "0.06" leaves tail 6 and rounds up to 1, while
        // "0.05" is an exact half and stays 0.
        whole = head.isEmpty() ? 0 : head.toLongLong();
        const QChar first = tail[0];
        bool up;
        if (first != QLatin1Char('5')) {
            up = first > QLatin1Char('5');
        } else {
            // A leading 5 is an exact half only if zeros alone follow. "1.251" has tail 51 and
            // goes up to 13; an exact half goes up only from an odd number.
            bool beyondHalf = false;
            for (int k = 1; k < tail.size(); ++k)
                beyondHalf = beyondHalf || tail[k] != QLatin1Char('0');
            up = beyondHalf || (whole % 2) != 0;
        }
        if (up)
            ++whole;
    }
    return negative ? -whole : whole;
}

MoneyResult CheckMoney(std::optional<double> value, const QString &text)
{
    if (!value)
        return {MoneyCheck::NotANumber, 0};
    if (*value < 0)
        return {MoneyCheck::Negative, 0};
    if (*value > kMaxMoney)
        return {MoneyCheck::TooLarge, 0};
    // A count outside 0 to 65535 is treated like unreadable text and left to the fallback below.
    if (auto tenths = DecimalTenths(text); tenths && *tenths >= 0 && *tenths <= 65535)
        return {MoneyCheck::Ok, static_cast<int32_t>(*tenths)};
    // A form the decimal reading does not know: the binary value, rounded half to even.
    return {MoneyCheck::Ok, static_cast<int32_t>(std::nearbyint(*value * 10))};
}

TimesCheck CheckTimes(std::optional<int32_t> value)
{
    if (!value)
        return TimesCheck::NotANumber;
    // The limit itself still passes.
    return *value > kMaxTimes ? TimesCheck::TooLarge : TimesCheck::Ok;
}

QString SingleCardNoText(const QString &text)
{
    // Text of spaces alone counts as empty; other text is returned as typed, with its surrounding
    // spaces.
    return text.trimmed().isEmpty() ? QString::fromLatin1(kEmptyCardNumber) : text;
}

CardNoCheck CheckSingleCardNo(std::optional<int32_t> value)
{
    if (!value)
        return CardNoCheck::NotANumber;
    return *value > kMaxCardNumber ? CardNoCheck::TooLarge : CardNoCheck::Ok;
}

CardNoCheck CheckBatchCardNo(std::optional<int64_t> value)
{
    if (!value)
        return CardNoCheck::NotANumber;
    return *value > kMaxCardNumber ? CardNoCheck::TooLarge : CardNoCheck::Ok;
}

} // namespace CardRules
