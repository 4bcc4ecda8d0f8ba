#include "platform/DeviceCallRecord.h"

#include <QDateTime>

#include "batch/CardRecord.h"
#include "platform/DeviceCallLog.h"
#include "platform/SystemText.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;
using deviceops::ArgType;
using deviceops::ResultKind;
using deviceops::SpecOf;

namespace devicecalls {
namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

QString hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(static_cast<int>(bytes.size() * 3));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i)
            out += QLatin1Char(' ');
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
    }
    return out;
}

// The text as the program's code page reads it; control characters would break the lines of
// the files and are shown as dots (the hex beside it keeps them).
QString readable(const std::string &bytes)
{
    QString text = fromCodePage(bytes);
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('.');
    return text;
}

QString valueText(const DeviceCall &call, const DeviceCallValue &v, bool showSecrets)
{
    if (!showSecrets && IsSecretArgument(call, v.arg))
        return U(sDeviceCallsMasked);
    switch (SpecOf(call.op).args[v.arg].type) {
    case ArgType::I32:
    case ArgType::I64: return QString::number(v.integer);
    case ArgType::F64: return QString::number(v.real, 'g', 15);
    case ArgType::Text:
        return QLatin1Char('"') + readable(v.bytes) + QStringLiteral("\" [") + hexOf(v.bytes) + QLatin1Char(']');
    case ArgType::Bytes: return hexOf(v.bytes);
    }
    return {};
}

QString values(const DeviceCall &call, bool after, bool showSecrets)
{
    QString out;
    for (const DeviceCallValue &v : call.values) {
        if (v.after != after)
            continue;
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QLatin1String(SpecOf(call.op).args[v.arg].name) + QLatin1Char('=') + valueText(call, v, showSecrets);
    }
    return out;
}

QString resultText(const DeviceCall &call)
{
    if (call.threw)
        return U(sDeviceCallsThrewFmt).arg(readable(call.failure));
    if (SpecOf(call.op).result == ResultKind::Void)
        return {};
    return QString::number(call.result);
}

QStringList cells(const DeviceCall &call, bool showSecrets)
{
    QStringList out;
    for (int c = 0; c < ColumnCount; ++c)
        out << Cell(call, c, showSecrets, true);
    return out;
}

} // namespace

QString ColumnTitle(int column)
{
    static const char *const titles[ColumnCount] = {
        sDeviceCallsColTime,   sDeviceCallsColOp,      sDeviceCallsColArgs,    sDeviceCallsColOutputs,
        sDeviceCallsColResult, sDeviceCallsColErrCode, sDeviceCallsColDuration};
    return column >= 0 && column < ColumnCount ? U(titles[column]) : QString();
}

QString Cell(const DeviceCall &call, int column, bool showSecrets, bool withDate)
{
    switch (column) {
    case Time:
        return QDateTime::fromMSecsSinceEpoch(call.startMs)
            .toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss.zzz"));
    case Operation: return QLatin1String(SpecOf(call.op).name);
    case Arguments: return values(call, false, showSecrets);
    case Outputs: return values(call, true, showSecrets);
    case Result: return resultText(call);
    case ErrCode: return call.errCode ? QString::number(*call.errCode) : QString();
    case Duration: return QString::number(static_cast<double>(call.durationNs) / 1e6, 'f', 3);
    default: break;
    }
    return {};
}

QString TextLine(const DeviceCall &call, bool showSecrets)
{
    return cells(call, showSecrets).join(QLatin1Char('\t'));
}

QByteArray CsvLine(const DeviceCall &call, bool showSecrets)
{
    return CardRecordFile::lineBytes(cells(call, showSecrets));
}

QByteArray CsvTitles()
{
    QStringList titles;
    for (int c = 0; c < ColumnCount; ++c)
        titles << ColumnTitle(c);
    return CardRecordFile::lineBytes(titles);
}

} // namespace devicecalls

DeviceCallRecord::DeviceCallRecord(size_t capacity, QObject *parent) : QObject(parent), m_capacity(capacity) {}

DeviceCallRecord::~DeviceCallRecord()
{
    flush();
}

void DeviceCallRecord::touch()
{
    if (m_posted)
        return;
    // Once per turn of the event loop, after the handler that made the calls has let it run. A
    // posted call costs a fraction of a timer's registration, which matters at four calls a card.
    m_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_posted = false;
            flush();
            emit changed();
        },
        Qt::QueuedConnection);
}

void DeviceCallRecord::record(DeviceCall &&call)
{
    flush();
    if (m_calls.size() >= m_capacity)
        m_calls.pop_front();
    m_calls.push_back(std::move(call));
    ++m_end;
    m_logPending = m_log != nullptr;
    touch();
}

void DeviceCallRecord::explain(int32_t errCode)
{
    if (m_calls.empty())
        return;
    m_calls.back().errCode = errCode;
    m_explained.push_back(m_end - 1);
    if (m_log && !m_logPending) {
        // The call's line went out before the question came (the event loop ran in between):
        // the answer gets a line of its own rather than being lost to the file.
        DeviceCall asked;
        asked.op = deviceops::Op::GetRecentErrCode;
        asked.startMs = QDateTime::currentMSecsSinceEpoch();
        asked.result = errCode;
        writeToLog(asked);
    }
    touch();
}

std::vector<uint64_t> DeviceCallRecord::takeExplained()
{
    return std::exchange(m_explained, {});
}

void DeviceCallRecord::clear()
{
    flush();
    m_calls.clear();
    m_explained.clear();
    ++m_clears;
    touch();
}

void DeviceCallRecord::setShowSecrets(bool show)
{
    if (show == m_showSecrets)
        return;
    m_showSecrets = show;
    touch();
}

void DeviceCallRecord::setLog(DeviceCallLog *log)
{
    flush();
    m_log = log;
}

void DeviceCallRecord::flush()
{
    if (!m_logPending)
        return;
    m_logPending = false;
    if (m_log && !m_calls.empty())
        writeToLog(m_calls.back());
}

void DeviceCallRecord::writeToLog(const DeviceCall &call)
{
    // The log is written without the operator looking: keys never go into it, shown or not.
    m_log->append(devicecalls::TextLine(call, false).toUtf8());
}
