// Card styles, field rules, card write and card read.
#include "app/Main.h"
#include "app/FieldText.h"
#include "platform/SystemText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Convert.h"
#include "platform/Errors.h"
#include "widgets/Hints.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"
#include "cards/CardNames.h"
#include "cards/CardRules.h"
#include "batch/BatchCheck.h"
#include "batch/CardRecord.h"

using namespace TL_Consts;
using namespace CardRules;

namespace {

constexpr uint32_t kCardWaitMs = 10000;
constexpr int kTextBufferSize = 50;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// An 8-bit text from the device, up to its zero byte but never beyond the buffer.
QString fromDevice(const char *buffer, size_t size)
{
    return fromCodePage(std::string_view(buffer, strnlen(buffer, size)));
}

// Sets the typing limit; a longer text is cut to it unless `keepText`.
void setTypingLimit(QLineEdit *field, int limit, bool keepText)
{
    field->setProperty(kTypingLimit, QVariant());
    if (keepText && field->text().size() > limit) {
        field->setProperty(kTypingLimit, limit);
        field->setMaxLength(static_cast<int>(field->text().size()));
    } else {
        field->setMaxLength(limit);
    }
}

// A field check failed: the field takes the focus when it can, its text is selected, and the
// error goes to the standard error box.
[[noreturn]] void refuseField(QLineEdit *field, const QString &message)
{
    if (field->isEnabled() && field->isVisible())
        field->setFocus();
    field->selectAll();
    throw UserError(message);
}

// What ReadICCard tells of the card on the reader.
struct CardLook {
    char cardNo[kTextBufferSize] = {};
    char name[kTextBufferSize] = {};
    int32_t money = 0, times = 0, style = 0;
};

// One look for a card while the window waits for one: its messages pumped first, then the
// issuer asked. Before every look but the first the window sleeps on its messages for a moment,
// so a wait for a card that does not come does not spin. A read that fails with style 0 means
// that no card lies there.
bool lookForCard(DeviceLibrary &lib, int32_t h, CardLook &card, bool first)
{
    TickHints();
    if (first)
        op().processMessages();
    else
        op().waitMessages(kCardPollMs);
    const bool present = lib.ReadICCard(h, card.cardNo, card.name, &card.money, &card.times, &card.style);
    return present || card.style != 0;
}

// After a key rewrite on an issuer whose clock mode could not be read: the card must open with
// the new key A. The issuer is switched to it for one read and always switched back.
bool cardOpensWithKey(TfrmMain &w, const QString &newKeyA, CardLook &card)
{
    const int32_t h = w.DeviceSession.Handle;
    const QByteArray device = toCodePage(w.edDevicePwd->text());
    const QByteArray key = toCodePage(newKeyA);
    bool ok = false;
    if (w.Lib.SetSecurityCode(h, device.constData(), key.constData()))
        ok = w.Lib.ReadICCard(h, card.cardNo, card.name, &card.money, &card.times, &card.style);
    w.Lib.SetSecurityCode(h, key.constData(), device.constData());
    return ok;
}

// New keys that cannot go into a sector trailer: refused before the card is touched, at the key
// field, rather than after the holder data was written.
void refuseBadKeys(const QString &devicePassword, QLineEdit *keyA, QLineEdit *keyB)
{
    const std::optional<BatchCheck::Finding> keys = BatchCheck::CheckKeys(keyA->text(), keyB->text(), devicePassword);
    if (!keys)
        return;
    if (keys->problems & BatchCheck::KeyANotKeyText)
        refuseField(keyA, U(sCheckKeyANotKeyText));
    refuseField(keyB, U(sCheckKeyBNotKeyText));
}

} // namespace

void TfrmMain::cbCardStyleChange()
{
    const int i = cbCardStyle->currentIndex();
    if (IsNumericStyle(i)) {
        const QString before = meCardNo->text();
        setTypingLimit(meCardNo, CardNoMaxLength(i), false);
        // The style holds fewer characters: the operator learns what is left before writing.
        if (meCardNo->text() != before)
            ShowOutcome(U(sCardNoCutFmt).arg(before).arg(CardNoMaxLength(i)).arg(meCardNo->text()));
    } else if (i == 1) {
        setTypingLimit(meCardNo, CardNoMaxLength(i), true);
        meMoney->setText(QStringLiteral("0"));
    }
    cbCardStyleB->setCurrentIndex(i);
    lbMoney->setEnabled(StyleTakesMoney(i));
    meMoney->setEnabled(StyleTakesMoney(i));
    lbOverPwd->setVisible(StyleTakesOverPwd(i));
    edOverPwd->setVisible(StyleTakesOverPwd(i));
}

void TfrmMain::cbCardStyleBChange()
{
    cbCardStyle->setCurrentIndex(cbCardStyleB->currentIndex());
}

void TfrmMain::meMoneyExit()
{
    const QString text = meMoney->text();
    switch (CheckMoney(TryStrToFloat(text), text).check) {
    case MoneyCheck::NotANumber: StrToFloat(text); break; // raises the conversion error
    case MoneyCheck::Negative: refuseField(meMoney, U(sMoneyNegative));
    case MoneyCheck::TooLarge: refuseField(meMoney, Format(sMoneyTooLarge, kMaxMoney));
    case MoneyCheck::Ok: break;
    }
}

void TfrmMain::edTimesExit()
{
    const QString text = edTimes->text();
    switch (CheckTimes(TryStrToInt(text))) {
    case TimesCheck::NotANumber: StrToInt(text); break; // raises the conversion error
    case TimesCheck::TooLarge: refuseField(edTimes, Format(sTimesTooLarge, kMaxTimes));
    case TimesCheck::Ok: break;
    }
}

void TfrmMain::cbGroupCheckClick()
{
    SetControlsEnabled(gbGroupCheck, cbGroupCheck->isChecked());
}

bool TfrmMain::ConfirmKeyRewrite(const QString &keyA, const QString &keyB)
{
    const QString device = edDevicePwd->text();
    if (keyA == device && keyB == device)
        return false;
    if (ShowMsg(U(sConfirmKeyRewrite), MB_YESNO | MB_ICONWARNING) == IDYES)
        return true;
    throw SilentAbort{};
}

void TfrmMain::actWriteCardInfoExecute()
{
    RequireConnection();
    if (SingleIssuingStopped) {
        ShowMsg(U(sRecordStoppedIssuing), MB_ICONWARNING);
        throw SilentAbort{};
    }
    meMoneyExit();
    // Times above the limit would reach the card when the write starts from the menu without
    // leaving the field; they are refused here as on leaving it. A text that does not convert
    // still goes as 0.
    if (CheckTimes(TryStrToInt(edTimes->text())) == TimesCheck::TooLarge)
        edTimesExit();
    refuseBadKeys(edDevicePwd->text(), edICCardPwdA, edICCardPwdB);
    KeyRewrite = ConfirmKeyRewrite(edICCardPwdA->text(), edICCardPwdB->text());
    KeyBlock = KeyBlockCode();

    HintsScope hints(this, U(sPresentCard));

    const int styleItem = cbCardStyle->currentIndex();
    const int32_t style = StyleCodeForItem(styleItem);
    if (IsNumericStyle(styleItem)) {
        const QString cardNo = SingleCardNoText(meCardNo->text());
        if (cardNo != meCardNo->text())
            meCardNo->setText(cardNo);
        switch (CheckSingleCardNo(TryStrToInt(cardNo))) {
        case CardNoCheck::NotANumber: ShowMsg(U(sCardNoNotNumber), MB_ICONWARNING); throw SilentAbort{};
        case CardNoCheck::TooLarge: ShowMsg(U(sCardNoTooLarge), MB_ICONWARNING); throw SilentAbort{};
        case CardNoCheck::Ok: break;
        }
    }

    const QString moneyText = meMoney->text();
    const int32_t money = CheckMoney(TryStrToFloat(moneyText), moneyText).tenths;
    const int32_t times = StrToIntDef(edTimes->text(), 0);
    int32_t groupPos = -1;
    int32_t groupId = 0;
    if (cbGroupCheck->isChecked()) {
        groupPos = cbGroupStation->currentIndex();
        if (groupPos >= 0 && groupPos < kGroupStationMany)
            groupId = StrToIntDef(edGroupId->text(), 0);
    }
    OverPwdBuf.fill(0);
    const QByteArray overPwd = toCodePage(edOverPwd->text()).left(static_cast<int>(OverPwdBuf.size()) - 1);
    std::memcpy(OverPwdBuf.data(), overPwd.constData(), static_cast<size_t>(overPwd.size()));

    for (;;) {
        const std::string name = CardNameToLocal(meName->text().toStdU16String());
        const QByteArray nameBytes(name.data(), static_cast<int>(name.size()));
        if (WriteCardData(toCodePage(meCardNo->text()), nameBytes, money, times, groupPos, groupId, style)) {
            if (cbGroupCheck->isChecked() && groupPos == kGroupStationMany) {
                const int32_t code = GroupBlockCode(DeviceSession.BlockCode);
                if (IsSectorZero(code)) {
                    ShowMsg(U(sGroupSector0), MB_ICONERROR);
                } else if (!Lib.WriteCardManyGroupChecks(DeviceSession.Handle,
                                                         toCodePage(edGroupId->text()).constData(), code)) {
                    ShowMsg(U(sGroupWriteFailed), MB_ICONINFORMATION);
                }
            }
            op().beep(2500, 100);
            if (IsExtendedModel(DeviceSession.Model))
                Lib.SetClockState(DeviceSession.Handle, 2);
            ShowOutcome(U(sOutcomeWrittenFmt).arg(meCardNo->text(), meName->text()));
            CardRecordLine line = RecordLine(sRecordActionSingle, styleItem, cbCardStyle);
            // What went to the card: a character the card's code page lacks is recorded as it
            // arrived there.
            line.cardNo = fromCodePage(std::string_view(toCodePage(meCardNo->text()).constData()));
            line.name = fromCodePage(CardNameFromLocal(name));
            line.money = QString::number(money / 10.0, 'f', 1);
            line.times = QString::number(times);
            // The operator is asked once a connection whether to go on without the record; No
            // stops the single writes until the next connection.
            const bool asked = SingleRecording;
            if (!RecordCard(line, SingleRecording) && asked) {
                SingleIssuingStopped = true;
                ShowMsg(U(sRecordStoppedIssuing), MB_ICONWARNING);
            }
            return;
        }
        const int retry = ShowMsg(U(sWriteRetry), MB_YESNOCANCEL | MB_ICONERROR);
        if (retry == IDYES)
            continue;
        ShowOutcome(U(sOutcomeNotWritten));
        if (retry == IDNO)
            return;
        throw SilentAbort{};
    }
}

bool TfrmMain::WriteCardData(const QByteArray &cardNo, const QByteArray &name, int32_t money, int32_t times,
                             int32_t groupPos, int32_t groupId, int32_t style)
{
    const int32_t h = DeviceSession.Handle;
    if (!IsExtendedModel(DeviceSession.Model)) {
        bool ok =
            Lib.WriteAllICCard(h, cardNo.constData(), name.constData(), money, times, groupPos, groupId, style, 0);
        if (ok && KeyRewrite)
            ok = WriteSectorTrailer(edICCardPwdA->text(), edICCardPwdB->text(), KeyBlock);
        return ok;
    }

    const uint32_t start = op().tickCount();
    StartHintsCountdown(kCardWaitMs);
    bool first = true;
    do {
        CardLook card;
        if (!lookForCard(Lib, h, card, std::exchange(first, false)))
            continue;
        // The card's own R values and group position go back with the new holder data.
        char overPwdScratch[kTextBufferSize] = {};
        int32_t cardGroupPos = groupPos;
        int32_t groupIdScratch = 0;
        if (!Lib.ReadICCardEx(h, card.cardNo, card.name, overPwdScratch, &card.money, &card.times, &CardR1, &CardR2,
                              &CardR3, &CardR4, &CardR5, &cardGroupPos, &groupIdScratch, &card.style))
            continue;
        bool ok = Lib.WriteICCardEx(h, cardNo.constData(), name.constData(), OverPwdBuf.data(), money, times, CardR1,
                                    CardR2, CardR3, CardR4, CardR5, cardGroupPos, groupId, style, 0);
        if (ok && KeyRewrite) {
            // The operator asked for new keys: a card left with its old ones is not written.
            ok = WriteSectorTrailer(edICCardPwdA->text(), edICCardPwdB->text(), KeyBlock);
            if (ok && DeviceSession.ModeReadFailed)
                ok = cardOpensWithKey(*this, edICCardPwdA->text(), card);
        }
        if (ok)
            return true;
    } while (static_cast<uint32_t>(op().tickCount() - start) <= kCardWaitMs);
    return false;
}

bool TfrmMain::WriteBatchCardData(const QByteArray &cardNo, const QByteArray &name, int32_t money, int32_t times,
                                  int32_t groupPos, int32_t groupId, int32_t style)
{
    const int32_t h = DeviceSession.Handle;
    const int32_t groupCode = GroupBlockCode(DeviceSession.BlockCode);
    const QByteArray groupText = toCodePage(edBatGroup->text());
    if (!IsExtendedModel(DeviceSession.Model)) {
        if (!Lib.WriteAllICCard(h, cardNo.constData(), name.constData(), money, times, groupPos, groupId, style, 0))
            return false;
        // A failed group block does not make the card unwritten, but it must not skip a key
        // rewrite the operator asked for either.
        Lib.WriteCardManyGroupChecks(h, groupText.constData(), groupCode);
        if (!BatchKeyRewrite)
            return true;
        return WriteSectorTrailer(edBCardPwdA->text(), edBCardPwdB->text(), BatchKeyBlockCode);
    }

    const int32_t batchGroupId = StrToIntDef(edBatGroup->text(), 0);
    bool result = false;
    const uint32_t start = op().tickCount();
    bool first = true;
    do {
        CardLook card;
        if (!lookForCard(Lib, h, card, std::exchange(first, false)))
            continue;
        result =
            Lib.WriteAllICCard(h, cardNo.constData(), name.constData(), money, times, groupPos, batchGroupId, style, 0);
        if (!result)
            continue;
        if (!Lib.WriteCardManyGroupChecks(h, groupText.constData(), groupCode)) {
            // The keys were not reached in this pass: with a rewrite asked for, the card is not
            // done yet.
            if (BatchKeyRewrite)
                result = false;
            continue;
        }
        if (BatchKeyRewrite) {
            if (!WriteSectorTrailer(edBCardPwdA->text(), edBCardPwdB->text(), BatchKeyBlockCode)) {
                result = false;
                continue;
            }
            if (DeviceSession.ModeReadFailed)
                return cardOpensWithKey(*this, edBCardPwdA->text(), card);
        }
        return true;
    } while (static_cast<uint32_t>(op().tickCount() - start) <= static_cast<uint32_t>(BatchTimeOut));
    return result;
}

void TfrmMain::actReadCardInfoExecute()
{
    RequireConnection();
    ShowHints(this, U(sPresentCard));
    // However the read ends: the hint goes and the beep tells the operator to take the card.
    ScopeGuard done([] {
        CloseHints();
        op().beep(2500, 150);
    });

    for (QLineEdit *field : {meCardNo, meName, meMoney, edTimes, edOverPwd})
        clearCodeText(field);
    repaint();

    int32_t groupPos = cbGroupCheck->isChecked() ? cbGroupStation->currentIndex() : -1;
    char cardBuf[kTextBufferSize] = {};
    char nameBuf[kTextBufferSize] = {};
    int32_t money = 0, times = 0, groupId = 0, style = 0;
    if (!Lib.ReadICCardEx(DeviceSession.Handle, cardBuf, nameBuf, OverPwdBuf.data(), &money, &times, &CardR1, &CardR2,
                          &CardR3, &CardR4, &CardR5, &groupPos, &groupId, &style)) {
        ShowOutcome(U(sOutcomeNoCard));
        return;
    }

    setCodeText(meCardNo, fromDevice(cardBuf, sizeof cardBuf));
    setCodeText(meMoney, Format("%.15g", money / 10.0));
    setCodeText(edTimes, Format("%d", times));
    edTimes->repaint();
    const std::string name = CardNameFromLocal(std::string(nameBuf, strnlen(nameBuf, sizeof nameBuf)));
    setCodeText(meName, fromDevice(name.c_str(), name.size()));
    setCodeText(edOverPwd, fromDevice(OverPwdBuf.data(), OverPwdBuf.size() - 1));
    ShowOutcome(U(sOutcomeReadFmt).arg(meCardNo->text(), meName->text()));

    if (const int item = StyleItemForCode(style); item >= 0)
        cbCardStyle->setCurrentIndex(item);

    if (cbGroupCheck->isChecked()) {
        const int station = cbGroupStation->currentIndex();
        if (station >= 0 && station < kGroupStationMany) {
            edGroupId->setText(Format("%d", groupId));
        } else if (station == kGroupStationMany) {
            const int32_t code = GroupBlockCode(DeviceSession.BlockCode);
            if (IsSectorZero(code)) {
                ShowMsg(U(sGroupSector0), MB_ICONERROR);
            } else {
                char groupBuf[kTextBufferSize] = {};
                if (Lib.ReadCardManyGroupChecks(DeviceSession.Handle, groupBuf, kTextBufferSize, code))
                    edGroupId->setText(fromDevice(groupBuf, sizeof groupBuf));
                else
                    ShowMsg(U(sGroupReadFailed), MB_ICONINFORMATION);
            }
        }
    }

    cbCardStyleChange();
}

void TfrmMain::btnICSerialNoClick()
{
    RequireConnection();
    HintsScope hints(this, U(sPresentCard));
    clearCodeText(meCardNo);
    int64_t serial = 0;
    if (Lib.ReadICCardSerialNo(DeviceSession.Handle, &serial, 1)) {
        setCodeText(meCardNo, QString::number(serial));
        ShowOutcome(U(sOutcomeSerialFmt).arg(serial));
    } else {
        ShowOutcome(U(sOutcomeNoSerial));
    }
}
