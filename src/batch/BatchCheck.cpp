#include "batch/BatchCheck.h"

#include "batch/CardList.h"
#include "cards/CardNames.h"
#include "cards/CardRules.h"
#include "sectors/BlockCode.h"

#include <QHash>
#include <algorithm>
#include <string>

namespace BatchCheck {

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
    if (bytes.empty())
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
    QHash<QString, int> firstRow;
    firstRow.reserve(rows);
    std::vector<int> earlierRow(size_t(std::max(rows - first, 0)), -1);
    for (int r = 0; r < rows; ++r) {
        const auto it = firstRow.constFind(list.cardNo(r));
        if (it == firstRow.constEnd())
            firstRow.insert(list.cardNo(r), r);
        else if (r >= first)
            earlierRow[size_t(r - first)] = it.value();
    }

    const bool numeric = CardRules::IsNumericStyle(styleItem);
    std::vector<Finding> findings;
    for (int r = first; r < rows; ++r) {
        Finding f;
        f.row = r;
        if (numeric) {
            switch (CardRules::CheckBatchCardNo(toInt64(list.cardNo(r)))) {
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
