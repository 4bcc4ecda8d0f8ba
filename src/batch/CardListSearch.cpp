#include "batch/CardListSearch.h"

#include "batch/CardList.h"

int FindCardListItem(CardListFindKind kind, const QString &text, const CardList &list, int startRow, bool wrap)
{
    const int count = list.size();
    if (count == 0 || (kind != CardListFindKind::Partial && kind != CardListFindKind::Exact))
        return -1;
    const bool exact = kind == CardListFindKind::Exact;
    // Every row is tried at most once: a start at row 0, or one outside the rows, would otherwise
    // never be met again after wrapping, and an unmatched search would go round for ever.
    int i = startRow < 0 ? 0 : startRow > count ? count : startRow;
    for (int tried = 0; tried < count; ++tried) {
        if (i >= count) {
            if (!wrap)
                return -1;
            i = 0;
        }
        if (list.cardNoMatches(i, text, exact))
            return i;
        ++i;
    }
    return -1;
}
