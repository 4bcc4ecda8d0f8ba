#include "batch/CardRecord.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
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
    QFile file(path_);
    const bool existed = file.exists();
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes;
    const qint64 size = file.size();
    if (size == 0) {
        bytes = kBom + lineBytes(titles());
    } else {
        // A line cut off by a kill is left alone; this one starts on a line of its own.
        char last = 0;
        if (file.seek(size - 1) && file.read(&last, 1) == 1 && last != '\n')
            bytes = "\r\n";
    }
    bytes += lineBytes(fields(line));
    // The file is opened for appending: every write lands at its end, whatever was read above.
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    if (!existed)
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
