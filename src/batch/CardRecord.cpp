#include "batch/CardRecord.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// The line's data and the file's new length reach the disk; its times need not.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#elif defined(Q_OS_MACOS)
    return ::fsync(file.handle()) == 0;
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

// Whether the open file is still the one the path names: a record moved away or deleted between
// two cards is started afresh at the path, not written on where nobody looks.
bool stillAtPath(const QFile &file, const QString &path, qint64 expectedSize)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    Q_UNUSED(path);
    Q_UNUSED(expectedSize);
    return false;
#else
    struct stat atPath {};
    struct stat open {};
    if (::stat(QFile::encodeName(path).constData(), &atPath) != 0 || ::fstat(file.handle(), &open) != 0)
        return false;
    // Another writer's lines since the last one of ours: the end is looked at again.
    return atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino && open.st_size == expectedSize;
#endif
}

// A new file's name must reach the disk with its folder, or a crash can leave the lines without
// the file that holds them.
void syncFolder(const QString &path)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

} // namespace

QStringList CardRecordFile::titles()
{
    return {QStringLiteral("时间"),     QStringLiteral("操作"),     QStringLiteral("卡号"),
            QStringLiteral("工号"),     QStringLiteral("姓名"),     QStringLiteral("卡号格式"),
            QStringLiteral("金额(元)"), QStringLiteral("充值次数"), QStringLiteral("通讯端口"),
            QStringLiteral("机号"),     QStringLiteral("卡序列号")};
}

QStringList CardRecordFile::fields(const CardRecordLine &l)
{
    return {l.time,  l.action, l.cardNo, l.employeeNo, l.name,    l.style,
            l.money, l.times,  l.port,   l.machineNo,  l.serialNo};
}

QString CardRecordFile::field(const QString &text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    const bool formula = !text.isEmpty() && formulaStarts.contains(text.front());
    const bool special = formula || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                         text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!special)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (formula)
        quoted.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray CardRecordFile::lineBytes(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out << field(f);
    return out.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

bool CardRecordFile::append(const CardRecordLine &line, QString *error)
{
    // The file stays open from one card to the next; opening it and finding its end again for
    // every line cost more than the line's own sync.
    if (file_.isOpen() && !stillAtPath(file_, path_, size_))
        file_.close();
    QByteArray bytes;
    bool created = false;
    if (!file_.isOpen()) {
        created = !QFileInfo::exists(path_);
        file_.setFileName(path_);
        if (!file_.open(QIODevice::ReadWrite | QIODevice::Append)) {
            if (error)
                *error = file_.errorString();
            return false;
        }
        size_ = file_.size();
        if (size_ == 0) {
            bytes = kBom + lineBytes(titles());
        } else {
            // A line cut off by a kill is left alone; this one starts on a line of its own.
            char last = 0;
            if (file_.seek(size_ - 1) && file_.read(&last, 1) == 1 && last != '\n')
                bytes = "\r\n";
        }
    }
    bytes += lineBytes(fields(line));
    // The file is opened for appending: every write lands at its end, whatever was read above.
    if (file_.write(bytes) != bytes.size() || !syncToDisk(file_)) {
        if (error)
            *error = file_.errorString();
        // Whatever part of the line got in, the next append looks at the end afresh.
        file_.close();
        return false;
    }
    size_ += bytes.size();
    if (created)
        syncFolder(path_);
    return true;
}

QString CardRecordTime()
{
    return CardRecordTime(QDateTime::currentDateTime());
}

QString CardRecordTime(const QDateTime &at)
{
    // The offset is written out also where it is zero, so that every line reads the same way.
    const int offset = at.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
