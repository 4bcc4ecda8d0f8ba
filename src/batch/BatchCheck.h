// The card list checked before a batch run, with the run's own rules, so that the operator learns
// of every row the run would refuse or spoil before the first card instead of when it gets there.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CardList;

namespace BatchCheck {

// What can be wrong with one row; a row may have several at once.
enum Problem : unsigned {
    CardNoNotANumber = 1u << 0, // a numeric style refuses it as not a number
    CardNoTooLarge = 1u << 1,   // a numeric style refuses it as above the largest card number
    DuplicateCardNo = 1u << 2,  // the same card number stands in an earlier row of the list
    NameNotGb2312 = 1u << 3,    // a character GB2312 lacks: the card would get "?", two blanks or a GBK pair
    NameTooLong = 1u << 4,      // more characters than the single-card name field takes
    CardNoTooLong = 1u << 7,    // more characters than the run's style holds (it goes as text)
    // Of the run's keys rather than a row (Finding::row is kKeysRow): each card would get its
    // holder data, and then the sector trailer could not be made of the key.
    KeyANotKeyText = 1u << 5,
    KeyBNotKeyText = 1u << 6,
};

constexpr int kKeysRow = -1;

struct Finding {
    int row = 0; // row of the list, from 0
    unsigned problems = 0;
    int duplicateOf = -1; // with DuplicateCardNo: the first row holding the same number (under
                          // the numeric styles: the same value)
};

// The name field of the single-card box takes this many characters.
constexpr int kMaxNameLength = 8;

// The run's conversion of a card number to a signed 64-bit integer (nullopt: not a number).
using ToInt64 = std::function<std::optional<int64_t>(const QString &)>;

// Checks rows startRow to the last, in the list's current order, for the style item of the run
// (the card-number rule applies to the numeric styles only). Rows without a problem are left out.
std::vector<Finding> CheckRows(const CardList &list, int startRow, int styleItem, const ToInt64 &toInt64);

// The keys a write would put into the sector trailer: nothing when they are the device password
// (no trailer is written) or both are key texts, otherwise a finding for row kKeysRow.
std::optional<Finding> CheckKeys(const QString &keyA, const QString &keyB, const QString &devicePassword);

// Whether the card's GB2312 text holds every character of the name: GB2312 itself, not the GBK
// that code page 936 also encodes.
bool NameFitsCard(const QString &name);

} // namespace BatchCheck
