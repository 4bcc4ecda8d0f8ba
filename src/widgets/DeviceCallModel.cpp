/*
 * Rows are a window of sequence numbers, row r being call m_first + r. The window, the clear count
 * and the secrets flag are copies of the record's values, and sync() alone moves them on,
 * announcing each change to the views. Between syncs the record may be ahead, so call() checks a
 * row against both.
 */
#include "widgets/DeviceCallModel.h"

#include <algorithm>

DeviceCallModel::DeviceCallModel(DeviceCallRecord &record, QObject *parent)
    : QAbstractTableModel(parent), m_record(record), m_first(record.firstSeq()), m_end(record.endSeq()),
      m_clears(record.clears()), m_showSecrets(record.showSecrets())
{
    connect(&m_record, &DeviceCallRecord::changed, this, &DeviceCallModel::sync);
}

int DeviceCallModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_end - m_first);
}

int DeviceCallModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : devicecalls::ColumnCount;
}

const DeviceCall *DeviceCallModel::call(int row) const
{
    const uint64_t seq = m_first + static_cast<uint64_t>(row);
    // The row counts from m_first but the record's index from its own first call. With m_first 10
    // and a record now starting at 13, row 5 is call 15 at index 2, while row 2 is call 12 and
    // gives nullptr.
    if (row < 0 || seq < m_record.firstSeq() || seq >= m_record.endSeq())
        return nullptr;
    return &m_record.at(static_cast<size_t>(seq - m_record.firstSeq()));
}

QVariant DeviceCallModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= devicecalls::ColumnCount)
        return {};
    const DeviceCall *c = call(index.row());
    if (!c)
        return {};
    // Uses the model's copy of the flag, so cells change their text together with the dataChanged
    // that sync() emits.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return devicecalls::Cell(*c, index.column(), m_showSecrets);
    if (role == Qt::TextAlignmentRole && index.column() == devicecalls::Duration)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant DeviceCallModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return devicecalls::ColumnTitle(section);
    return section + 1;
}

void DeviceCallModel::sync()
{
    if (m_clears != m_record.clears()) {
        // Clearing is the operator's, seldom: a reset is the plain way to say it.
        beginResetModel();
        m_clears = m_record.clears();
        m_first = m_record.firstSeq();
        m_end = m_record.endSeq();
        m_showSecrets = m_record.showSecrets();
        m_record.takeExplained();
        endResetModel();
        return;
    }
    const uint64_t first = m_record.firstSeq(), end = m_record.endSeq();
    if (first > m_first) {
        // Only rows shown can be removed. Showing [10, 20) with the record now [25, 30), gone is
        // 10, not 15; both bounds then move to 25 and the insertion below adds rows 0 to 4.
        const uint64_t gone = std::min(first, m_end) - m_first;
        if (gone > 0) {
            beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
            m_first += gone;
            endRemoveRows();
        }
        // Everything shown was dropped and more besides: the rows start at the record's first.
        m_first = std::max(m_first, first);
        m_end = std::max(m_end, m_first);
    }
    if (end > m_end) {
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(end - m_end) - 1);
        m_end = end;
        endInsertRows();
    }
    // Comes after the removal and insertion, so the row numbers are current; calls outside the
    // window are passed over.
    for (uint64_t seq : m_record.takeExplained())
        if (seq >= m_first && seq < m_end) {
            const int row = static_cast<int>(seq - m_first);
            emit dataChanged(index(row, devicecalls::ErrCode), index(row, devicecalls::ErrCode));
        }
    if (m_showSecrets != m_record.showSecrets() && rowCount() > 0) {
        // Set before the signal, since a view may read the cells again while handling it.
        m_showSecrets = m_record.showSecrets();
        emit dataChanged(index(0, 0), index(rowCount() - 1, devicecalls::ColumnCount - 1));
    }
    m_showSecrets = m_record.showSecrets();
}
