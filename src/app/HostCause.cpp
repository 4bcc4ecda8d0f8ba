/*
 * Turns an error code and message from the host into a cause in the operator's words.
 * HostErrorCause picks a pattern by code and takes names and figures out of the message; a crash
 * goes to exceptionCause, which chooses by the exception number. A message that does not fit its
 * pattern is still shown, whole, in a more general text.
 */
#include "app/HostCause.h"

#include <QRegularExpression>

#include "device/bridge/WireFormat.h"
#include "platform/TL_Consts.h"

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

QRegularExpressionMatch match(const char *pattern, const QString &text)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(text);
}

QString exceptionCause(const QString &message)
{
    const QRegularExpressionMatch m = match(R"( raised exception (0x[0-9A-Fa-f]{8})$)", message);
    if (!m.hasMatch())
        return U(TL_Consts::sHostException).arg(message);
    const QString figure = m.captured(1);
    // mid(2) drops the 0x, so 0xC0000005 is read as C0000005 in base 16. The pattern allows
    // exactly eight hex digits, which fit 32 bits, so the conversion needs no check.
    switch (figure.mid(2).toUInt(nullptr, 16)) {
    case 0xC0000005u: return U(TL_Consts::sHostAccessViolation).arg(figure);
    case 0xC0000094u: // integer
    case 0xC000008Eu: // floating point
        return U(TL_Consts::sHostDivideByZero).arg(figure);
    case 0xC00000FDu: return U(TL_Consts::sHostStackOverflow).arg(figure);
    case 0xC000001Du: // illegal
    case 0xC0000096u: // privileged
        return U(TL_Consts::sHostIllegalInstruction).arg(figure);
    default: return U(TL_Consts::sHostException).arg(figure);
    }
}

} // namespace

QString HostErrorCause(uint32_t code, const std::string &text)
{
    const QString message = QString::fromStdString(text);
    switch (code) {
    case wire::ErrCrashed: return exceptionCause(message);
    case wire::ErrOverrun: {
        const QRegularExpressionMatch m = match(R"( wrote past the buffer (\w+) of (\d+) bytes$)", message);
        if (m.hasMatch())
            return U(TL_Consts::sHostOverrun).arg(m.captured(1), m.captured(2));
        // Without a match the break leads to the general text at the end, which shows the code and
        // the whole message.
        break;
    }
    case wire::ErrMissing: {
        const QRegularExpressionMatch m = match(R"(^the library lacks (\w+)$)", message);
        if (m.hasMatch())
            return U(TL_Consts::sHostMissingFunction).arg(m.captured(1));
        break;
    }
    case wire::ErrLoad: {
        // Tried first because a message naming the needed file may also fit the general pattern
        // below, which does not single that file out.
        const QRegularExpressionMatch m = match(R"(; it needs (.+), which cannot be loaded$)", message);
        if (m.hasMatch())
            return U(TL_Consts::sHostMissingDll).arg(m.captured(1));
        const QRegularExpressionMatch words = match(R"(^the library cannot be loaded: (.*)$)", message);
        return U(TL_Consts::sHostCannotLoad).arg(words.hasMatch() ? words.captured(1) : message);
    }
    case wire::ErrVersion: {
        const QRegularExpressionMatch m = match(
            R"(^host version (\d+) fingerprint (0x[0-9A-F]{8}), program version (\d+) fingerprint (0x[0-9A-F]{8})$)",
            message);
        if (m.hasMatch())
            return U(TL_Consts::sHostOtherBuild).arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
        return U(TL_Consts::sHostOtherVersion).arg(message);
    }
    case wire::ErrBadFrame: return U(TL_Consts::sHostBadCall).arg(message);
    default: break;
    }
    return U(TL_Consts::sHostOtherError).arg(QString::number(code), message);
}
