// The table behind the card list view: three columns over a CardList, rows read on demand.
#pragma once

#include "batch/CardListFile.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

class CardList;
class CardListPreload;

class CardListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The status column shows what the batch runs of this session did with each row.
    enum Column { CardNoColumn = 0, EmployeeNoColumn = 1, NameColumn = 2, StatusColumn = 3, ColumnCount = 4 };
    enum class RowStatus : uint8_t { None, Written, Skipped, Failed, NotReached };

    // The list stays the caller's and must outlive the model; change it only through the model
    // while a view is attached.
    explicit CardListModel(CardList &list, QObject *parent = nullptr);

    CardList &list() { return m_list; }
    const CardList &list() const { return m_list; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Sets CardListSortColumn to column and sorts the list by it, always ascending. Rows keep
    // their numbers, so a selected row number stays selected and shows whatever entry sorted
    // into its place. A column outside the three changes nothing.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The view's type-ahead search on the display text: Qt::MatchStartsWith searches for a card
    // number beginning with value, Qt::MatchFixedString for one equal to it, both through
    // FindCardListItem (letters a-z in either case, card numbers only, forward from start's row,
    // wrapping with Qt::MatchWrap). Other kinds of match find nothing. At most one row is found.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

    // Replaces the list with the named file's entries (LoadCardListFile) as one model reset; the
    // reset ends also when the load fails. Where preload holds a read of the same file, its
    // entries are taken instead of reading the file again.
    CardListReadResult loadFile(const QString &fileName, CardListPreload *preload = nullptr);
    void clear();

    // Column titles are the window's texts; the model only shows them.
    void setHeaderTitles(const QStringList &titles);
    // The texts of the statuses Written, Skipped, Failed and NotReached, in that order.
    void setStatusTexts(const QStringList &texts);

    // A row's status follows its entry through a sort; a new list starts with none.
    void setRowStatus(int row, RowStatus status) { setRowStatus(row, row, status); }
    // Rows first to last, with one change notice.
    void setRowStatus(int first, int last, RowStatus status);
    RowStatus rowStatus(int row) const;

  private:
    CardList &m_list;
    QStringList m_titles;
    QStringList m_statusTexts;
    // By entry (CardList::entryIndex); grows as statuses are set.
    std::vector<RowStatus> m_status;
};
