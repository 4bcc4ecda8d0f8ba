// Sector selection, card keys, whole-sector read and write, initialisation and key change.
#include "app/Main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <array>
#include <cctype>

#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"
#include "widgets/UpDown.h"
#include "sectors/BlockCode.h"
#include "sectors/Hex.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

void beepDone()
{
    op().beep(2500, 100);
}

// The field is marked so the operator sees what was refused; a field on a hidden page or a
// disabled one cannot take the focus and is only selected.
void markField(QLineEdit *field)
{
    field->selectAll();
    if (field->isEnabled() && field->isVisible())
        field->setFocus();
}

// A multi-step action shows the progress bar while it runs; it is hidden again at the end,
// however the action ends.
void startProgress(QProgressBar *pb, int maximum)
{
    pb->setMaximum(maximum);
    pb->setValue(0);
    pb->show();
}

void stopProgress(QProgressBar *pb)
{
    pb->setValue(pb->maximum());
    pb->hide();
    pb->setValue(0);
}

void stepProgress(QProgressBar *pb)
{
    pb->setValue(pb->value() + 1);
}

} // namespace

void TfrmMain::cbCardTypeChange()
{
    cbSector->clear();
    const int type = cbCardType->currentIndex();
    if (type == kCardTypeS50 || type == -1) {
        for (int k = 0; k < kS50ItemCount; ++k)
            cbSector->addItem(Format(sSectorItemFmt, unsigned(S50ItemSector(k)), unsigned(S50ItemBlock(k))));
        cbSector->setCurrentIndex(1);
    } else if (type == kCardTypeLine) {
        // One text of two lines, taken as the list's whole text.
        QStringList lines = U(sLineItems).split(QLatin1Char('\n'));
        for (QString &line : lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        cbSector->addItems(lines);
        cbSector->setCurrentIndex(0);
    }
}

int32_t TfrmMain::GetBlockCode() const
{
    return BlockCodeFor(cbCardType->currentIndex(), cbSector->currentIndex(), cbPassword->currentIndex());
}

void TfrmMain::RestoreBlockSelection(int32_t blockCode)
{
    cbPassword->setCurrentIndex(KeyItemForCode(blockCode));
    // An item past the list (a trailer of the last sector) leaves the list without a selection.
    const int item = SectorItemForCode(blockCode);
    cbSector->setCurrentIndex(item < cbSector->count() ? item : -1);
}

int32_t TfrmMain::KeyBlockCode() const
{
    return KeyBlockCodeFor(cbCardType->currentIndex(), cbSector->currentIndex(), cbPassword->currentIndex(),
                           DeviceSession.BlockCode);
}

void TfrmMain::cbSectorExit()
{
    RequireConnection();
    DeviceSession.BlockCode = GetBlockCode();
    udSectNo->setPosition(SectorOfCode(DeviceSession.BlockCode));
    ShowResult(U(sSetBlock), Lib.SetClientCode(DeviceSession.Handle, DeviceSession.BlockCode), true);
}

// The sector page's number; any other number would make the block numbers of another sector
// (16 × 4 + 1 is block 1 with the key-B flag), so it is refused before the card is touched.
int TfrmMain::SectorNumber()
{
    const int n = StrToInt(edSectNo->text().trimmed());
    if (n < 0 || n >= kSectorCount) {
        markField(edSectNo);
        throw UserError(U(sSectNoRange));
    }
    return n;
}

void TfrmMain::edSectNoExit()
{
    edSect0->setEnabled(SectorNumber() != 0);
}

void TfrmMain::udSectNoClick()
{
    edSect0->setEnabled(udSectNo->position() != 0);
}

bool TfrmMain::WriteSectorTrailer(const QString &keyA, const QString &keyB, int32_t code)
{
    // A key that is not 12 hex digits would be written as garbage and could lock the sector
    // for good; the action is dropped before the card is touched.
    const QByteArray a = keyA.toUtf8();
    const QByteArray b = keyB.toUtf8();
    if (!IsKeyText({a.constData(), size_t(a.size())}) || !IsKeyText({b.constData(), size_t(b.size())}))
        throw SilentAbort{};
    const std::string trailer = TrailerText({a.constData(), size_t(a.size())}, {b.constData(), size_t(b.size())});
    return Lib.WriteICCardPassWord(DeviceSession.Handle, trailer.c_str(), code);
}

void TfrmMain::actSectReadExecute()
{
    RequireConnection();
    const int s = SectorNumber();
    QLineEdit *const fields[] = {edSect0, edSect1, edSect2, edSect3};
    for (QLineEdit *f : fields)
        f->clear();
    repaint();

    std::array<uint8_t, 100> buffer{};
    bool anyRead = false;
    int read = 0;
    ScopeGuard outcome([&] { ShowOutcome(U(sOutcomeStepsFmt).arg(actSectRead->text()).arg(read).arg(4)); });
    for (int b = 0; b < 4; ++b) {
        const bool ok = ReadCardMessageRetry(DeviceSession, Lib, buffer.data(), BlockNumber(s, b));
        ShowResult(Format(sReadBlockFmt, s, b), ok, true);
        if (!ok) {
            if (Lib.GetRecentErrCode() == kErrNoCard)
                break;
            continue;
        }
        anyRead = true;
        ++read;
        fields[b]->setText(QString::fromStdString(BytesToHex(buffer.data(), 16)));
    }
    beepDone();
    if (anyRead)
        ShowMsg(U(sSectReadDone), MB_ICONINFORMATION);
}

void TfrmMain::CheckBlockText(QLineEdit *field)
{
    // Decoding stops at the first pair that is not hexadecimal: such a block would be written
    // as zeros.
    const QString text = field->text();
    bool hex = text.length() == 32;
    for (QChar c : text)
        hex = hex && c.unicode() < 128 && std::isxdigit(c.unicode());
    if (hex)
        return;
    markField(field);
    throw UserError(U(sBlockTextShort));
}

void TfrmMain::actSectWriteExecute()
{
    QLineEdit *const fields[] = {edSect0, edSect1, edSect2};
    for (QLineEdit *f : fields)
        CheckBlockText(f);
    RequireConnection();
    const int s = SectorNumber();

    bool anyWritten = false;
    int written = 0;
    const int blocks = s == 0 ? 2 : 3;
    ScopeGuard outcome([&] { ShowOutcome(U(sOutcomeStepsFmt).arg(actSectWrite->text()).arg(written).arg(blocks)); });
    for (int b = 0; b < 3; ++b) {
        const int32_t block = BlockNumber(s, b);
        if (block == 0)
            continue;
        const QByteArray text = fields[b]->text().toUtf8();
        const std::array<uint8_t, 16> data = DecodeBlockHex({text.constData(), size_t(text.size())});
        const bool ok = WriteCardMessageRetry(DeviceSession, Lib, data.data(), block);
        ShowResult(Format(sWriteBlockFmt, s, b), ok, true);
        if (ok) {
            anyWritten = true;
            ++written;
        } else if (Lib.GetRecentErrCode() == kErrNoCard)
            break;
    }
    beepDone();
    if (anyWritten)
        ShowMsg(U(sSectWriteDone), MB_ICONINFORMATION);
}

void TfrmMain::actCardInfoClearExecute()
{
    RequireConnection();
    if (!NamesInfoBlock(DeviceSession.BlockCode))
        throw UserError(U(sInfoBlockNotData));
    const std::array<uint8_t, 17> zero{};
    const bool ok = WriteCardMessageRetry(DeviceSession, Lib, zero.data(), DeviceSession.BlockCode);
    ShowOutcome(U(sOutcomeResultFmt).arg(actCardInfoClear->text(), U(ok ? sResultOk : sResultError)));
    ShowResult(actCardInfoClear->text(), ok, false);
    beepDone();
}

void TfrmMain::actClearSectExecute()
{
    RequireConnection();
    const int s = SectorNumber();
    startProgress(PB, 3);
    bool anyCleared = false;
    int cleared = 0;
    ScopeGuard finish([&] {
        stopProgress(PB);
        beepDone();
        ShowOutcome(U(sOutcomeStepsFmt).arg(actClearSect->text()).arg(cleared).arg(s == 0 ? 2 : 3));
        if (anyCleared)
            ShowMsg(U(sClearSectDone), MB_ICONINFORMATION);
    });

    for (int b = 0; b < 3; ++b) {
        stepProgress(PB);
        bool thisBlock = false;
        const bool goOn = ClearDataBlock(s, b, thisBlock);
        cleared += thisBlock;
        anyCleared = anyCleared || thisBlock;
        if (!goOn)
            break;
    }
}

void TfrmMain::actClearCardExecute()
{
    RequireConnection();
    startProgress(PB, 64);
    bool anyCleared = false;
    int cleared = 0;
    ScopeGuard finish([&] {
        beepDone();
        stopProgress(PB);
        // Every data block but the manufacturer's.
        ShowOutcome(U(sOutcomeStepsFmt).arg(actClearCard->text()).arg(cleared).arg(kSectorCount * 3 - 1));
        if (anyCleared)
            ShowMsg(U(sClearCardDone), MB_ICONINFORMATION);
    });

    for (int s = 0; s < kSectorCount; ++s) {
        for (int b = 0; b < 3; ++b) {
            PB->setValue(BlockNumber(s, b) + 1);
            bool thisBlock = false;
            const bool goOn = ClearDataBlock(s, b, thisBlock);
            cleared += thisBlock;
            anyCleared = anyCleared || thisBlock;
            if (!goOn)
                return;
        }
    }
}

// Writes zeros to data block b of sector s and shows the result; the manufacturer block is left
// alone. False when the card has gone from the reader and the clear should stop there.
bool TfrmMain::ClearDataBlock(int s, int b, bool &anyCleared)
{
    const int32_t block = BlockNumber(s, b);
    if (block == 0)
        return true;
    const std::array<uint8_t, 17> zero{};
    const bool ok = WriteCardMessageRetry(DeviceSession, Lib, zero.data(), block);
    ShowResult(Format(sWriteBlockFmt, s, b), ok, true);
    if (ok)
        anyCleared = true;
    return ok || Lib.GetRecentErrCode() != kErrNoCard;
}

void TfrmMain::actSetSectPwdExecute()
{
    RequireConnection();
    // The card-issuing page's selection names the sector, not the sector page's number.
    const bool ok = WriteSectorTrailer(edICCardPwdA->text(), edICCardPwdB->text(), KeyBlockCode());
    ShowOutcome(U(sOutcomeResultFmt).arg(actSetSectPwd->text(), U(ok ? sResultOk : sResultError)));
    beepDone();
    ShowResult(actSetSectPwd->text(), ok, false);
}

void TfrmMain::actSetCardPwdExecute()
{
    RequireConnection();
    const QString keyA = edICCardPwdA->text();
    const QString keyB = edICCardPwdB->text();
    startProgress(PB, kSectorCount);
    bool anyWritten = false;
    int written = 0;
    ScopeGuard finish([&] {
        beepDone();
        stopProgress(PB);
        ShowOutcome(U(sOutcomeSectorsFmt).arg(actSetCardPwd->text()).arg(written).arg(kSectorCount));
        if (anyWritten)
            ShowMsg(actSetCardPwd->text() + U(sDone), MB_ICONINFORMATION);
    });

    // The key choice of the card-issuing page does not apply here: no trailer carries the
    // key-B flag.
    for (int s = 0; s < kSectorCount; ++s) {
        const bool ok = WriteSectorTrailer(keyA, keyB, TrailerBlock(s));
        stepProgress(PB);
        ShowResult(Format(sWriteTrailerFmt, s), ok, true);
        if (ok) {
            anyWritten = true;
            ++written;
        } else if (Lib.GetRecentErrCode() == kErrNoCard) {
            break;
        }
    }
}
