// The record of device calls as a table: one row a call held by the record, oldest first, the
// columns of devicecalls::Column. It follows the record one turn of the event loop at a time:
// the calls dropped from the front of the ring leave as one removal, the new ones come as one
// insertion, whatever the number of calls in between.
#pragma once

#include <QAbstractTableModel>

#include "platform/DeviceCallRecord.h"

class DeviceCallModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit DeviceCallModel(DeviceCallRecord &record, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The call of a row; nullptr where the record dropped or cleared it since the last sync.
    const DeviceCall *call(int row) const;
    // Brings the rows up to the record's calls now (the record's `changed` does it too).
    void sync();

  private:
    DeviceCallRecord &m_record;
    // The calls shown: sequence numbers [m_first, m_end) of the record.
    uint64_t m_first = 0;
    uint64_t m_end = 0;
    uint64_t m_clears = 0;
    bool m_showSecrets = false;
};
