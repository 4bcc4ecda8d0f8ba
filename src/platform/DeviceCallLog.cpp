#include "platform/DeviceCallLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include "platform/TL_Consts.h"

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace TL_Consts;

namespace {

#ifdef Q_OS_WIN
int openAppend(const QByteArray &name)
{
    return ::_open(name.constData(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int64_t sizeOf(int fd)
{
    return ::_lseeki64(fd, 0, SEEK_END);
}
bool writeAll(int fd, const char *data, size_t size)
{
    return ::_write(fd, data, static_cast<unsigned>(size)) == static_cast<int>(size);
}
void closeFd(int fd)
{
    ::_close(fd);
}
#else
int openAppend(const QByteArray &name)
{
    // Owner-only from the moment it exists; a file left by an older run is brought to the same.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
}
int64_t sizeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
void closeFd(int fd)
{
    ::close(fd);
}
#endif

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

DeviceCallLog::DeviceCallLog(QString path, int64_t rotateBytes) : m_path(std::move(path)), m_rotateBytes(rotateBytes) {}

DeviceCallLog::~DeviceCallLog()
{
    close();
}

void DeviceCallLog::close()
{
    if (m_fd >= 0)
        closeFd(m_fd);
    m_fd = -1;
}

bool DeviceCallLog::open()
{
    m_fd = openAppend(QFile::encodeName(m_path));
    if (m_fd < 0)
        return false;
    m_size = sizeOf(m_fd);
    if (m_size < 0) {
        close();
        return false;
    }
    if (m_size == 0 && !header.isEmpty()) {
        const QByteArray line = header + '\n';
        if (!writeAll(m_fd, line.constData(), static_cast<size_t>(line.size())))
            return false;
        m_size = line.size();
    }
    return true;
}

bool DeviceCallLog::rotate()
{
    close();
    const QString old = m_path + QStringLiteral(".1");
    QFile::remove(old);
    if (!QFile::rename(m_path, old))
        return false;
    return open();
}

void DeviceCallLog::failed(const QString &reason)
{
    close();
    if (m_reported)
        return;
    m_reported = true;
    if (onFailure)
        onFailure(QString::fromUtf8(sDeviceCallsLogFailedFmt).arg(m_path, reason));
}

bool DeviceCallLog::append(const QByteArray &text)
{
    // After a failure the lines are dropped until a new log is made: one message, not one a call.
    if (m_reported)
        return false;
    if (m_fd < 0 && !open()) {
        failed(systemError());
        return false;
    }
    const QByteArray line = text + '\n';
    if (m_size > 0 && m_size + line.size() > m_rotateBytes && !rotate()) {
        failed(systemError());
        return false;
    }
    if (!writeAll(m_fd, line.constData(), static_cast<size_t>(line.size()))) {
        failed(systemError());
        return false;
    }
    m_size += line.size();
    return true;
}
