// The record of device calls the window shows: the last calls made through RecordingLibrary, in
// a ring, with their texts for the table, the text file and the CSV file, and, when asked, the
// log file they also go to.
//
// Changes are announced once per turn of the event loop (`changed`), however many calls a
// handler made in between, so that the table and the log keep up with a batch without slowing
// it. A call's line goes to the log once the program has had the chance to ask GetRecentErrCode
// about it: at the next call or the next turn of the event loop.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "device/RecordingLibrary.h"

class DeviceCallLog;

namespace devicecalls {

enum Column { Time, Operation, Arguments, Outputs, Result, ErrCode, Duration, ColumnCount };
QString ColumnTitle(int column);
// A cell as the table shows it; keys and passwords masked unless `showSecrets`. The time has
// its date only with `withDate`.
QString Cell(const DeviceCall &call, int column, bool showSecrets, bool withDate = false);
// One call as a line of the text file and the log, without its line break.
QString TextLine(const DeviceCall &call, bool showSecrets);
// One call as a line of the CSV file, with its CR LF.
QByteArray CsvLine(const DeviceCall &call, bool showSecrets);
QByteArray CsvTitles();

} // namespace devicecalls

class DeviceCallRecord : public QObject, public DeviceCallSink {
    Q_OBJECT
  public:
    static constexpr size_t kCapacity = 10000;
    explicit DeviceCallRecord(size_t capacity = kCapacity, QObject *parent = nullptr);
    ~DeviceCallRecord() override;

    void record(DeviceCall &&call) override;
    void explain(int32_t errCode) override;

    // The calls held, oldest first; the sequence numbers count every call since the start, so
    // that a viewer can tell how many were dropped from the front.
    size_t size() const { return m_calls.size(); }
    const DeviceCall &at(size_t i) const { return m_calls[i]; }
    uint64_t firstSeq() const { return m_end - m_calls.size(); }
    uint64_t endSeq() const { return m_end; }
    // Sequence numbers of the calls explained since the last takeExplained.
    std::vector<uint64_t> takeExplained();
    // Forgets every call held (the log keeps its lines). Counts as a change.
    void clear();
    uint64_t clears() const { return m_clears; }

    bool showSecrets() const { return m_showSecrets; }
    void setShowSecrets(bool show);

    // The log the calls also go to; nullptr: none. The record does not own it.
    void setLog(DeviceCallLog *log);
    // Writes the call still waiting for its error code to the log.
    void flush();

  signals:
    // Calls came, were explained or cleared, or the masking changed since the last signal.
    void changed();

  private:
    void touch();
    void writeToLog(const DeviceCall &call);

    size_t m_capacity;
    std::deque<DeviceCall> m_calls;
    uint64_t m_end = 0;
    uint64_t m_clears = 0;
    std::vector<uint64_t> m_explained;
    bool m_showSecrets = false;
    DeviceCallLog *m_log = nullptr;
    bool m_logPending = false; // the newest call is not in the log yet
    bool m_posted = false;     // a change is announced at the next turn of the event loop
};
