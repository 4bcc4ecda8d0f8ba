#include "batch/BatchCheck.h"

#include "batch/CardList.h"
#include "cards/CardNames.h"
#include "cards/CardRules.h"
#include "sectors/BlockCode.h"

#include <QHash>
#include <algorithm>
#include <string>

namespace BatchCheck {

namespace {

// Whether the pair is a character of GB2312 itself, which is what card terminals have fonts for:
// code page 936 is GBK and encodes far more (喆 86 B4, 堃 88 D2), with the same bytes for GB2312's
// characters. GB2312 has symbols in rows A1-A9 and hanzi in rows B0-F7, and no character at
// D7FA-D7FE; GBK's additions inside those rows are the small Roman numerals A2A1-A2AA, A6E0-A6F5
// and A8BB-A8C0.
bool isGb2312Pair(uint8_t lead, uint8_t trail)
{
    if (trail < 0xA1 || trail > 0xFE)
        return false;
    if (!((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)))
        return false;
    const unsigned pair = unsigned(lead) << 8 | trail;
    return !(pair >= 0xD7FA && pair <= 0xD7FE) && !(pair >= 0xA2A1 && pair <= 0xA2AA) &&
           !(pair >= 0xA6E0 && pair <= 0xA6F5) && !(pair >= 0xA8BB && pair <= 0xA8C0);
}

bool isGb2312Text(const std::string &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = uint8_t(bytes[i]);
        if (b < 0x80)
            continue;
        if (i + 1 == bytes.size() || !isGb2312Pair(b, uint8_t(bytes[i + 1])))
            return false;
        ++i;
    }
    return true;
}

} // namespace

bool NameFitsCard(const QString &name)
{
    // Plain ASCII goes to the card as it is, on every path; most names of a long list are spared
    // the conversion.
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return true;
    // The conversion puts "?" where the code page lacks a character, and the table path two blanks
    // where a pair has no counterpart; more of either than the name holds means a loss. A
    // conversion that failed gives nothing at all.
    const std::string bytes = CardNameToLocal(name.toStdU16String());
    if (bytes.empty() || !isGb2312Text(bytes))
        return false;
    const auto inName = [&name](char16_t c) { return name.count(QChar(c)); };
    return std::count(bytes.begin(), bytes.end(), '?') <= inName(u'?') &&
           std::count(bytes.begin(), bytes.end(), ' ') <= inName(u' ');
}

std::optional<Finding> CheckKeys(const QString &keyA, const QString &keyB, const QString &devicePassword)
{
    if (keyA == devicePassword && keyB == devicePassword)
        return std::nullopt;
    const auto isKey = [](const QString &key) {
        const QByteArray bytes = key.toUtf8();
        return IsKeyText({bytes.constData(), size_t(bytes.size())});
    };
    Finding f;
    f.row = kKeysRow;
    if (!isKey(keyA))
        f.problems |= KeyANotKeyText;
    if (!isKey(keyB))
        f.problems |= KeyBNotKeyText;
    if (!f.problems)
        return std::nullopt;
    return f;
}

std::vector<Finding> CheckRows(const CardList &list, int startRow, int styleItem, const ToInt64 &toInt64)
{
    const int rows = list.size();
    const int first = std::max(startRow, 0);
    // The first row of each card number over the whole list: a number issued from an earlier row
    // is as much a duplicate as one further up in the checked rows. Each later row is the finding.
    // The numeric styles write the number's value, so 00123, 123 and $7B are one card number
    // there; the long style writes the text as it stands.
    const bool numeric = CardRules::IsNumericStyle(styleItem);
    std::vector<std::optional<int64_t>> values(size_t(std::max(rows - first, 0)));
    QHash<QString, int> firstRow;
    firstRow.reserve(rows);
    std::vector<int> earlierRow(values.size(), -1);
    for (int r = 0; r < rows; ++r) {
        const QString cardNo = list.cardNo(r);
        std::optional<int64_t> value;
        if (numeric)
            value = toInt64(cardNo);
        if (r >= first)
            values[size_t(r - first)] = value;
        const QString key = value ? QString::number(*value) : cardNo;
        const auto it = firstRow.constFind(key);
        if (it == firstRow.constEnd())
            firstRow.insert(key, r);
        else if (r >= first)
            earlierRow[size_t(r - first)] = it.value();
    }

    std::vector<Finding> findings;
    for (int r = first; r < rows; ++r) {
        Finding f;
        f.row = r;
        if (numeric) {
            switch (CardRules::CheckBatchCardNo(values[size_t(r - first)])) {
            case CardRules::CardNoCheck::NotANumber: f.problems |= CardNoNotANumber; break;
            case CardRules::CardNoCheck::TooLarge: f.problems |= CardNoTooLarge; break;
            case CardRules::CardNoCheck::Ok: break;
            }
        }
        if (const int room = CardRules::CardNoMaxLength(styleItem); room > 0 && list.cardNo(r).size() > room)
            f.problems |= CardNoTooLong;
        if (earlierRow[size_t(r - first)] >= 0) {
            f.problems |= DuplicateCardNo;
            f.duplicateOf = earlierRow[size_t(r - first)];
        }
        const QString name = list.name(r);
        if (!NameFitsCard(name))
            f.problems |= NameNotGb2312;
        if (name.size() > kMaxNameLength)
            f.problems |= NameTooLong;
        if (f.problems)
            findings.push_back(f);
    }
    return findings;
}

} // namespace BatchCheck
