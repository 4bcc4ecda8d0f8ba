// The record of device calls in the program: every call of the main window's library goes
// through it (DeviceCallRecorder), and the window "设备调用记录" shows the last calls live,
// filtered by operation, with keys masked unless asked, and saves them as text or CSV. When
// "写入文件" is ticked (kept in the settings), the calls also go to DeviceCalls.log beside the
// settings file.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "device/RecordingLibrary.h"
#include "platform/DeviceCallLog.h"
#include "platform/DeviceCallRecord.h"

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class DeviceCallModel;
class SettingsFile;

class DeviceCallRecorder {
  public:
    // `settings` may be null: no log file then.
    DeviceCallRecorder(DeviceLibrary &backend, SettingsFile *settings);
    ~DeviceCallRecorder();

    // What the window calls: the backend behind the record.
    DeviceLibrary &library() { return m_recording; }
    DeviceLibrary &backend() { return m_recording.inner(); }
    DeviceCallRecord &record() { return m_record; }

    // The log beside the settings file; empty without settings.
    QString logPath() const;
    bool logging() const { return m_log != nullptr; }
    // Starts or ends the log and keeps the choice in the settings.
    void setLogging(bool on);

  private:
    void startLog();

    DeviceCallRecord m_record;
    RecordingLibrary m_recording;
    SettingsFile *m_settings;
    std::unique_ptr<DeviceCallLog> m_log;
};

class TfrmDeviceCalls : public QWidget {
    Q_OBJECT
  public:
    TfrmDeviceCalls(DeviceCallRecorder &recorder, QWidget *owner);

    QComboBox *cbOperation;
    QCheckBox *cbShowKeys, *cbToFile;
    QPushButton *btnClear, *btnSave;
    QLabel *lbCount;
    QTableView *tvCalls;
    DeviceCallModel *model() const { return m_model; }
    // The calls of the chosen operation; it follows the record only while one is chosen.
    QSortFilterProxyModel *shown() const { return m_shown; }

    void cbOperationChange();
    void btnClearClick();
    void btnSaveClick();

  private:
    void updateCount();
    void showModel(QAbstractItemModel *model);

    DeviceCallRecorder &m_recorder;
    DeviceCallModel *m_model;
    QSortFilterProxyModel *m_shown;
    QString m_saveDir;
    bool m_follow = true;
};
