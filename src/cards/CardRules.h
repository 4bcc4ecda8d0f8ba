// The rules of the single-card box and the batch: card styles and their codes, money, recharge
// times and card numbers. Pure functions: they judge a value and say why it fails; the window
// converts the field texts with the program's own conversions and decides what the operator sees.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace CardRules {

// Style codes the device library knows, in the order of the style lists.
constexpr int32_t kStyleStandard = 830; // "标准IC卡格式"
constexpr int32_t kStyleLong = 880;     // "长IC卡号格式"
constexpr int32_t kStyleNewPos = 690;   // "新消费机IC卡格式"

// Item 0, 1, 2 of a style list → its code; anything else (nothing selected) → 0.
int32_t StyleCodeForItem(int item);
// A code read from a card → its list item; -1 for a code no style uses (the choice stays).
int StyleItemForCode(int32_t code);
// Styles whose card number must be a number no larger than kMaxCardNumber (items 0 and 2).
bool IsNumericStyle(int item);
// Card-number length a style allows when typing: 7, 14, or 0 when no style is chosen.
int CardNoMaxLength(int item);
// Money is taken only by styles 0 and 2; style 1 holds it at "0".
bool StyleTakesMoney(int item);
// Only style 2 carries an overdraft password.
bool StyleTakesOverPwd(int item);

constexpr int32_t kMaxCardNumber = 0xFFFFF; // 1048575
constexpr double kMaxMoney = 6553.5;
constexpr int32_t kMaxTimes = 65535;
// What a single write sends for a card number of blanks only.
inline constexpr char kEmptyCardNumber[] = "00000";
// Group position item of the card's dedicated many-to-many group block.
constexpr int kGroupStationMany = 16;

enum class MoneyCheck { Ok, NotANumber, Negative, TooLarge };
struct MoneyResult {
    MoneyCheck check = MoneyCheck::NotANumber;
    int32_t tenths = 0; // with Ok: round(money × 10), halves to the even neighbour
};
// `value` is the money text as the program's floating-point conversion reads it (nullopt: it
// does not convert). The tenths are rounded from the decimal text itself, so 12.35 is exactly
// halfway (and goes to 124) although no binary double holds 12.35.
MoneyResult CheckMoney(std::optional<double> value, const QString &text);
// round(text × 10), halves to even, computed on the decimal digits of a plain decimal number
// (optional sign, digits, point, exponent). nullopt for any other text or a result beyond 2^53.
std::optional<int64_t> DecimalTenths(const QString &text);

enum class TimesCheck { Ok, NotANumber, TooLarge };
// `value`: the times text converted as a signed 32-bit integer.
TimesCheck CheckTimes(std::optional<int32_t> value);

enum class CardNoCheck { Ok, NotANumber, TooLarge };
// Single write, numeric styles: a card number of blanks only becomes "00000"; any other text is
// kept as it stands (it goes to the card as text, not as the converted number).
QString SingleCardNoText(const QString &text);
// Single write: `value` is SingleCardNoText converted as a signed 32-bit integer. Negatives pass.
CardNoCheck CheckSingleCardNo(std::optional<int32_t> value);
// Batch run: the card number converted as a signed 64-bit integer, so 2147483648 and up are too
// large rather than not numbers; an empty card number is not replaced and does not convert.
CardNoCheck CheckBatchCardNo(std::optional<int64_t> value);

// The card's many-to-many group block: block 0 of the session's sector, keeping the key-B flag.
constexpr int32_t GroupBlockCode(int32_t blockCode)
{
    return blockCode & 252;
}
// Sector 0 holds the manufacturer block and cannot take group data, whichever key is used.
constexpr bool IsSectorZero(int32_t code)
{
    return (code & 63) / 4 == 0;
}

} // namespace CardRules
