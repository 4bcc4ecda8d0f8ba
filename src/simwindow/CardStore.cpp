/*
 * Keeps a simulated issuer and its cards in a line-based text file: a header, an issuer line, a
 * reader line, the cards with their blocks, and a closing count. Loading parses into a separate
 * snapshot and changes the issuer only when the whole text is valid. A file that fails is renamed
 * aside; if that fails too, saving is switched off so the file is not overwritten. Saving skips
 * text equal to what was last read or written, and otherwise replaces the file in one step. Load
 * before the first save, or an existing file is replaced unread.
 */
#include "simwindow/CardStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace TL_Consts;

namespace {

constexpr char kMagic[] = "TL310-SIMULATOR-CARDS";
// Raise this with any change to the line layout: the parser accepts this one number, so files in
// another layout are refused by version instead of being misread.
constexpr int kFormatVersion = 1;
// Ten thousand cards take about 7 MB; anything far beyond that is not one of ours.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

QByteArray hexOf(const uint8_t *data, size_t n)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(n)).toHex().toUpper();
}

// Exactly 2 * n hex digits into n bytes.
bool bytesOf(const QByteArray &hex, uint8_t *out, size_t n)
{
    // The length and digit checks together guarantee n decoded bytes for the memcpy.
    // QByteArray::fromHex skips characters that are not hex digits, so without the checks the
    // result could be shorter than n.
    if (hex.size() != static_cast<qsizetype>(2 * n))
        return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray raw = QByteArray::fromHex(hex);
    std::memcpy(out, raw.constData(), n);
    return true;
}

QByteArray number(double v)
{
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale. Such text fits well within 64 characters, so the result needs no error
    // check.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, static_cast<qsizetype>(r.ptr - buf));
}

bool toInt(const QByteArray &text, int32_t &out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // A failed conversion stores 0 here, so out means nothing unless the result is true.
    out = v;
    return ok;
}

bool toDouble(const QByteArray &text, double &out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    // Qt also converts "inf" and "nan" successfully; neither is accepted here.
    return ok && std::isfinite(out);
}

// The manufacturer block must carry the serial and its check byte, as the card was made.
bool manufacturerBlockFits(const MifareCard::Block &b, uint32_t serial)
{
    // Most significant byte first: serial 12345678 (hex) needs the bytes 12 34 56 78 and then
    // their XOR, 08.
    const uint8_t s[4] = {static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16),
                          static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)};
    return std::equal(s, s + 4, b.begin()) && b[4] == (s[0] ^ s[1] ^ s[2] ^ s[3]);
}

} // namespace

QByteArray SerializeSimulator(const SimulatedIssuer &issuer)
{
    const SimulatedIssuer::Stored st = issuer.stored();
    QByteArray out;
    out += kMagic;
    out += ' ' + QByteArray::number(kFormatVersion) + '\n';
    // A dash stands for an empty manager card, so the line still has a visible last field; hex
    // text can never be a dash. The order of the fields written below must match f[1] to f[10] in
    // ParseSimulator.
    const QByteArray manager =
        st.managerCard.empty() ? QByteArray("-")
                               : hexOf(reinterpret_cast<const uint8_t *>(st.managerCard.data()), st.managerCard.size());
    out += "issuer " + QByteArray::number(st.deviceBaud) + ' ' + QByteArray::number(st.model) + ' ' +
           number(st.version) + ' ' + QByteArray::number(st.modelFlag) + ' ' +
           hexOf(st.securityCode.data(), st.securityCode.size()) + ' ' + QByteArray::number(st.clockMode) + ' ' +
           QByteArray::number(st.modeA) + ' ' + QByteArray::number(st.modeB) + ' ' + QByteArray::number(st.blockCode) +
           ' ' + manager + '\n';
    // The reader line holds the card's position in the list, so the cards must be written in index
    // order.
    const auto onReader = issuer.cardOnReader();
    out += "reader " + (onReader ? QByteArray::number(static_cast<qulonglong>(*onReader)) : QByteArray("-")) + '\n';
    for (size_t i = 0; i < issuer.cardCount(); ++i) {
        const MifareCard &card = issuer.card(i);
        // Padded because the parser wants exactly eight digits: serial 1A2B becomes 00001A2B.
        out += "card " + QByteArray::number(card.serial(), 16).rightJustified(8, '0').toUpper() + '\n';
        for (const MifareCard::Block &b : card.rawBlocks())
            out += hexOf(b.data(), b.size()) + '\n';
    }
    out += "end " + QByteArray::number(static_cast<qulonglong>(issuer.cardCount())) + '\n';
    return out;
}

// Works on a local snapshot and moves it to out at the very end, so a failure leaves out untouched
// and puts the reason in why.
bool ParseSimulator(const QByteArray &text, SimulatorSnapshot &out, QString &why)
{
    QList<QByteArray> lines = text.split('\n');
    // A last line break leaves one empty piece; a missing one is a cut-off file and caught below.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);

    // Takes a zero-based index; the message counts lines from 1.
    auto badLine = [&why](qsizetype index) {
        why = U(sSimCardFileBadLine).arg(index + 1);
        return false;
    };
    auto truncated = [&why] {
        why = U(sSimCardFileTruncated);
        return false;
    };

    if (lines.isEmpty() || !lines[0].startsWith(QByteArray(kMagic) + ' ')) {
        why = U(sSimCardFileNotOurs);
        return false;
    }
    // Compared as text, so "01" or a trailing space is refused. The message shows at most 20
    // characters of what was found.
    const QByteArray version = lines[0].mid(static_cast<qsizetype>(std::strlen(kMagic)) + 1);
    if (version != QByteArray::number(kFormatVersion)) {
        why = U(sSimCardFileVersion).arg(QString::fromLatin1(version.left(20)));
        return false;
    }
    if (lines.size() < 3)
        return truncated();

    SimulatorSnapshot snap;
    const QList<QByteArray> f = lines[1].split(' ');
    SimulatedIssuer::Stored &st = snap.stored;
    // The word "issuer" and ten values. Splitting keeps empty pieces, so a doubled space changes
    // the count and is refused.
    if (f.size() != 11 || f[0] != "issuer" || !toInt(f[1], st.deviceBaud) || !toInt(f[2], st.model) ||
        !toDouble(f[3], st.version) || !toInt(f[4], st.modelFlag) ||
        !bytesOf(f[5], st.securityCode.data(), st.securityCode.size()) || !toInt(f[6], st.clockMode) ||
        !toInt(f[7], st.modeA) || !toInt(f[8], st.modeB) || !toInt(f[9], st.blockCode))
        return badLine(1);
    if (f[10] != "-") {
        if (f[10].size() % 2 != 0)
            return badLine(1);
        std::string manager(static_cast<size_t>(f[10].size() / 2), '\0');
        if (!bytesOf(f[10], reinterpret_cast<uint8_t *>(manager.data()), manager.size()))
            return badLine(1);
        st.managerCard = manager;
    } else {
        st.managerCard.clear();
    }
    // Values the issuer could never have held are damage too.
    if (!SimulatedIssuer().restore(st))
        return badLine(1);

    const QList<QByteArray> r = lines[2].split(' ');
    int32_t reader = -1;
    // The upper limit of the index can be checked only after the cards are read, further down.
    if (r.size() != 2 || r[0] != "reader" || (r[1] != "-" && (!toInt(r[1], reader) || reader < 0)))
        return badLine(2);

    qsizetype i = 3;
    for (;;) {
        if (i >= lines.size())
            return truncated();
        if (lines[i].startsWith("end "))
            break;
        const QList<QByteArray> c = lines[i].split(' ');
        uint8_t serialBytes[4];
        if (c.size() != 2 || c[0] != "card" || !bytesOf(c[1], serialBytes, 4))
            return badLine(i);
        // Each byte is widened before the shift; shifted as an int, a first byte of 80 (hex) or
        // more would reach the sign bit.
        const uint32_t serial = static_cast<uint32_t>(serialBytes[0]) << 24 |
                                static_cast<uint32_t>(serialBytes[1]) << 16 |
                                static_cast<uint32_t>(serialBytes[2]) << 8 | serialBytes[3];
        const qsizetype cardLine = i;
        MifareCard card(serial);
        // Advances before each block, so i ends on the card's last block line and the increment
        // after the loop moves to the next card or the end line.
        for (int b = 0; b < MifareCard::kBlockCount; ++b) {
            if (++i >= lines.size())
                return truncated();
            MifareCard::Block block;
            if (!bytesOf(lines[i], block.data(), block.size()))
                return badLine(i);
            card.setRawBlock(b, block);
        }
        // Reports the line after the card line, which is block 0, where the mismatch lies.
        if (!manufacturerBlockFits(card.rawBlock(0), serial))
            return badLine(cardLine + 1);
        snap.cards.push_back(card);
        ++i;
    }
    int32_t count = -1;
    // The count exposes whole cards lost or added, which leave every remaining line well formed.
    if (!toInt(lines[i].mid(4), count) || count != static_cast<int32_t>(snap.cards.size()))
        return badLine(i);
    if (i + 1 != lines.size())
        return badLine(i + 1);
    if (reader >= 0) {
        if (static_cast<size_t>(reader) >= snap.cards.size())
            return badLine(2);
        snap.onReader = static_cast<size_t>(reader);
    }
    out = std::move(snap);
    why.clear();
    return true;
}

QString CardStoreFileNameFor(const QString &settingsFileName)
{
    // Only the last extension goes: "/opt/tl/TL310.ini" gives "/opt/tl/TL310-cards.dat".
    const QFileInfo info(settingsFileName);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-cards.dat"));
}

CardStore::CardStore(QString fileName) : m_fileName(std::move(fileName)) {}

QString CardStore::setAsideName(const QString &fileName)
{
    // Tries ".damaged", then ".damaged-2", ".damaged-3" and so on. The link test is needed because
    // exists() follows links and reports a dangling one as absent.
    QString name = fileName + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = fileName + QStringLiteral(".damaged-%1").arg(n);
    return name;
}

CardStore::LoadResult CardStore::load(SimulatedIssuer &issuer)
{
    QFile file(m_fileName);
    if (!file.exists())
        return LoadResult::Absent;

    QString why;
    SimulatorSnapshot snap;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        // Asking for one byte past the limit reveals an oversized file without reading all of it.
        const QByteArray raw = file.read(kMaxFileSize + 1);
        if (file.error() != QFileDevice::NoError)
            why = file.errorString();
        else if (raw.size() > kMaxFileSize)
            why = U(sSimCardFileTooLarge);
        else if (ParseSimulator(raw, snap, why)) {
            // The result can be ignored: ParseSimulator has already restored the same values into
            // a fresh issuer and refuses the file if that fails.
            issuer.restore(snap.stored);
            issuer.restoreCards(std::move(snap.cards), snap.onReader);
            // Keeps the bytes as read, so a save of the unchanged state writes nothing. A file
            // with CRLF line ends differs from the serialized text and is rewritten.
            m_onDisk = raw;
            return LoadResult::Loaded;
        }
        file.close();
    }

    const QString shown = QDir::toNativeSeparators(m_fileName);
    const QString aside = setAsideName(m_fileName);
    // The reason was put in why beforehand, since a failed rename sets the file's error string
    // anew. After a successful rename the name is free and saving stays on.
    if (file.rename(aside)) {
        ShowMsg(U(sSimCardFileSetAside).arg(shown, why, QDir::toNativeSeparators(aside)), MB_ICONERROR);
        return LoadResult::SetAside;
    }
    // The file still has its own name, and a save would replace the only copy.
    m_savingEnabled = false;
    ShowMsg(U(sSimCardFileKept).arg(shown, why, file.errorString()), MB_ICONERROR);
    return LoadResult::Unreadable;
}

bool CardStore::save(const SimulatedIssuer &issuer)
{
    if (!m_savingEnabled) {
        m_lastError = U(sSimSavingOff);
        return false;
    }
    const QByteArray text = SerializeSimulator(issuer);
    if (text == m_onDisk)
        return true;

    QString reason;
    // Writes go to a temporary file that takes the real name at commit, so a failure before that
    // leaves the old file in place.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else {
#ifdef Q_OS_UNIX
        // Owner-only before the file gets its name: it holds card keys.
        if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
#endif
        // Each step runs only while reason is empty, so the first failure is the one reported. The
        // flush must come before fsync, which covers only data already handed to the system.
        if (reason.isEmpty() && (file.write(text) != text.size() || !file.flush()))
            reason = file.errorString();
#ifdef Q_OS_UNIX
        // Contents go to the disk before the rename; otherwise a crash could leave the new name on
        // incomplete data.
        if (reason.isEmpty() && ::fsync(file.handle()) != 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
#endif
        if (!reason.isEmpty())
            file.cancelWriting();
        else if (!file.commit())
            reason = file.errorString();
    }
    if (!reason.isEmpty()) {
        m_lastError = U(sSimCardSaveError).arg(QDir::toNativeSeparators(m_fileName), reason);
        return false;
    }
    // Set only after the commit, so a failed save is tried again next time even if the issuer has
    // not changed.
    m_onDisk = text;
    m_lastError.clear();
    return true;
}
