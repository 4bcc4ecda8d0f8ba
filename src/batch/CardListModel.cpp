/*
 * Presents a CardList to Qt views as a table, reading the text cells from the list each time they
 * are asked for. Replacing the contents runs inside a model reset and sorting inside a layout
 * change, so attached views are told before and after. Statuses are stored by the entry index the
 * list gives for a row, not by the row itself, which lets them follow an entry through a sort.
 * Type-ahead goes to FindCardListItem, and loading either takes a preloaded list or reads the
 * file.
 */
#include "batch/CardListModel.h"

#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListPreload.h"
#include "batch/CardListSearch.h"

#include <algorithm>

namespace {

// Ends a model reset however the code between begin and end leaves.
class ResetGuard {
  public:
    // endResetModel is protected in Qt's base class, so the model's own methods form the pointer
    // and the guard calls through it.
    explicit ResetGuard(CardListModel &model, void (CardListModel::*end)()) : m_model(model), m_end(end) {}
    ~ResetGuard() { (m_model.*m_end)(); }
    ResetGuard(const ResetGuard &) = delete;
    ResetGuard &operator=(const ResetGuard &) = delete;

  private:
    CardListModel &m_model;
    void (CardListModel::*m_end)();
};

} // namespace

CardListModel::CardListModel(CardList &list, QObject *parent) : QAbstractTableModel(parent), m_list(list) {}

int CardListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : m_list.size();
}

int CardListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CardListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.model() != this)
        return {};
    if (index.column() == StatusColumn) {
        const RowStatus status = rowStatus(index.row());
        // The texts leave out None, hence the minus one: Written (1) reads text 0 and NotReached
        // (4) reads text 3. A text that was not set shows as empty.
        return status == RowStatus::None ? QString() : m_statusTexts.value(int(status) - 1);
    }
    return m_list.field(index.row(), index.column());
}

QVariant CardListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case CardNoColumn:
    case EmployeeNoColumn:
    case NameColumn:
    case StatusColumn: return m_titles.value(section);
    default: return {};
    }
}

void CardListModel::sort(int column, Qt::SortOrder)
{
    if (column < 0 || column > NameColumn)
        return;
    // This is shared state: LoadCardListFile sorts by it too, so the column chosen here also
    // orders the next file loaded.
    CardListSortColumn = column;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_list.sort(CardListSortColumn);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndexList CardListModel::match(const QModelIndex &start, int role, const QVariant &value, int hits,
                                     Qt::MatchFlags flags) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    // The mask drops modifiers such as MatchWrap, which would otherwise make both comparisons
    // below fail.
    const int how = int(flags & Qt::MatchTypeMask);
    CardListFindKind kind = CardListFindKind::Other;
    if (how == Qt::MatchStartsWith)
        kind = CardListFindKind::Partial;
    else if (how == Qt::MatchFixedString)
        kind = CardListFindKind::Exact;
    const int startRow = start.isValid() ? start.row() : 0;
    const int row = FindCardListItem(kind, value.toString(), m_list, startRow, flags.testFlag(Qt::MatchWrap));
    if (row < 0 || hits == 0)
        return {};
    return {index(row, CardNoColumn)};
}

CardListReadResult CardListModel::loadFile(const QString &fileName, CardListPreload *preload)
{
    beginResetModel();
    // The guard ends the reset after the return value is built, so views read the list again only
    // once it is filled, and also when the load throws.
    ResetGuard guard(*this, &CardListModel::endResetModel);
    // Old statuses are keyed by entries of the list being replaced and would otherwise show up on
    // unrelated new ones.
    m_status.clear();
    if (preload && preload->holds(fileName))
        return preload->take(m_list);
    return LoadCardListFile(fileName, m_list);
}

void CardListModel::clear()
{
    beginResetModel();
    ResetGuard guard(*this, &CardListModel::endResetModel);
    m_status.clear();
    m_list.clear();
}

void CardListModel::setHeaderTitles(const QStringList &titles)
{
    m_titles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void CardListModel::setStatusTexts(const QStringList &texts)
{
    m_statusTexts = texts;
}

void CardListModel::setRowStatus(int first, int last, RowStatus status)
{
    first = std::max(first, 0);
    // With 5 rows, a range of -2 to 9 becomes 0 to 4; an empty list gives last = -1 and returns
    // below.
    last = std::min(last, m_list.size() - 1);
    if (first > last)
        return;
    // Sized for the whole list, because after a sort even row 0 can map to a high entry index.
    m_status.resize(size_t(m_list.size()), RowStatus::None);
    for (int row = first; row <= last; ++row)
        m_status[size_t(m_list.entryIndex(row))] = status;
    emit dataChanged(index(first, StatusColumn), index(last, StatusColumn), {Qt::DisplayRole});
}

CardListModel::RowStatus CardListModel::rowStatus(int row) const
{
    if (row < 0 || row >= m_list.size())
        return RowStatus::None;
    const size_t entry = size_t(m_list.entryIndex(row));
    // The vector stays empty until a first status is set, so an entry beyond its end has none.
    return entry < m_status.size() ? m_status[entry] : RowStatus::None;
}
