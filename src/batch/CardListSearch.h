// The type-ahead search of the card list view.
#pragma once

#include <QString>

class CardList;

enum class CardListFindKind {
    Partial, // the card number begins with the text
    Exact,   // the card number equals the text
    Other,   // any other kind of search (by data, nearest): finds nothing
};

// The first row at or after startRow whose card number matches text, ignoring the case of the
// letters a-z; with wrap the search goes on from the top and stops when it is back at startRow.
// Only the card number is searched, whatever the list is sorted by. -1 when nothing matches.
int FindCardListItem(CardListFindKind kind, const QString &text, const CardList &list, int startRow, bool wrap);
