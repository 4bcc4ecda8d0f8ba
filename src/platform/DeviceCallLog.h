// The file the device calls also go to, one line a call: appended as they come, readable by its
// owner only (the keys may be shown in it), and rotated when it would grow past its limit (the
// old lines move to "<name>.1", replacing an older one). The first failure to write is reported
// once through `onFailure`; the lines are then dropped, never the program's work.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class DeviceCallLog {
  public:
    static constexpr int64_t kRotateBytes = 10 * 1024 * 1024;
    explicit DeviceCallLog(QString path, int64_t rotateBytes = kRotateBytes);
    ~DeviceCallLog();
    DeviceCallLog(const DeviceCallLog &) = delete;
    DeviceCallLog &operator=(const DeviceCallLog &) = delete;

    const QString &path() const { return m_path; }
    // Appends one line (its line break added); false when it could not be written.
    bool append(const QByteArray &line);
    // The first line of every new file, without its line break (empty: none).
    QByteArray header;
    // Called once, at the first failure, with the reason in the program's words.
    std::function<void(const QString &message)> onFailure;

  private:
    bool open();
    void close();
    bool rotate();
    void failed(const QString &reason);

    QString m_path;
    int64_t m_rotateBytes;
    int m_fd = -1;
    int64_t m_size = 0;
    bool m_reported = false;
};
