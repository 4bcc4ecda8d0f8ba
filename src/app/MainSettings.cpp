// The operator's settings: read while the window is created, written when it closes. The port
// and the baud rate are also written as soon as their lists are left.
//
// Settings that could not be read at start-up are never written over: the window would store
// its defaults in place of the operator's own values. The operator is told at start-up (the
// file could not be read) and once more at close (it is not written); the close itself goes on,
// since keeping the window open could not make the file readable.
#include "app/Main.h"
#include "app/FieldText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <algorithm>
#include <string>

#include "platform/Errors.h"
#include "sectors/BlockCode.h"
#include "settings/Scrambler.h"
#include "settings/SettingsFile.h"
#include "platform/SystemText.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The key fields are scrambled as the 8-bit text the device library would get.
QByteArray keyTo8Bit(const QString &text)
{
    return QByteArray::fromStdString(to8Bit(text));
}

QString keyFrom8Bit(const QByteArray &bytes)
{
    return from8Bit(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// An item number the list does not have leaves the list without a selection. Item numbers are
// worked out in 64 bits: a stored value may be any 32-bit integer.
void selectItem(QComboBox *list, int64_t item)
{
    list->setCurrentIndex(item >= 0 && item < list->count() ? static_cast<int>(item) : -1);
}

// Reads from the settings file, or gives the defaults when the program runs without one.
class Reader {
  public:
    explicit Reader(const SettingsFile *settings) : s_(settings) {}

    int32_t integer(const char *key, int32_t def) const
    {
        return s_ ? s_->ReadInteger(U(sIniSection), U(key), def) : def;
    }
    QString text(const char *key, const QString &def) const
    {
        return s_ ? s_->ReadString(U(sIniSection), U(key), def) : def;
    }
    bool boolean(const char *key, bool def) const { return s_ ? s_->ReadBool(U(sIniSection), U(key), def) : def; }
    // An absent key leaves the field as it is.
    void scrambled(const char *key, QLineEdit *field) const
    {
        if (s_ && s_->ValueExists(U(sIniSection), U(key)))
            setCodeText(field,
                        keyFrom8Bit(UnscramblePassword(s_->ReadString8(U(sIniSection), U(key), {}), kScrambleSeed)));
    }

  private:
    const SettingsFile *s_;
};

} // namespace

void TfrmMain::ReadSettings()
{
    settingsReadOk_ = false;
    const Reader r(Settings);

    selectItem(cbComPort, int64_t{r.integer(sKeyComPort, 1)} - 1);
    selectItem(cbComRate, cbComRate->findText(r.text(sKeyBaudRate, QStringLiteral("9600")), Qt::MatchExactly));

    // Shown whole and judged like a typed number: one that is not hexadecimal or too large
    // is reported; the other settings are read all the same.
    setCodeText(edClock_id, r.text(sKeyClockId, edClock_id->text()));
    RunGuarded([this] { edClock_idExit(); });

    // A stored block that is no information block (block 0, a trailer) would be written over by
    // the card operations: the default block is taken, with the stored key.
    const int32_t stored = r.integer(sKeyBlock, 2);
    storedBlock_ = NamesInfoBlock(stored) ? stored : 2 | (stored >= 0 ? stored & kKeyBFlag : 0);
    DeviceSession.BlockCode = storedBlock_;
    // The fields of the hidden pages get theirs when the pages are built, where that is later.
    if (pagesBuilt_)
        ReadPageSettings();

    if (Settings && Settings->loadFailed())
        throw UserError(Settings->loadError());
    settingsReadOk_ = true;
}

void TfrmMain::ReadPageSettings()
{
    const Reader r(Settings);
    RestoreBlockSelection(storedBlock_);

    r.scrambled(sKeyDevicePassword, edDevicePwd);
    r.scrambled(sKeyCardPasswordA, edICCardPwdA);
    r.scrambled(sKeyCardPasswordB, edICCardPwdB);
    setCodeText(edBCardPwdA, edICCardPwdA->text());
    setCodeText(edBCardPwdB, edICCardPwdB->text());

    const int style = r.integer(sKeyCardStyle, cbCardStyle->currentIndex());
    selectItem(cbCardStyle, style);
    selectItem(cbCardStyleB, style);
    cbCardStyleChange();

    // The box's own handler enables or disables the group controls when its state changes.
    cbGroupCheck->setChecked(r.boolean(sKeyGroupCheck, cbGroupCheck->isChecked()));
    selectItem(cbGroupStation, r.integer(sKeyGroupStation, cbGroupStation->currentIndex()));
    cbRecordSerial->setChecked(r.boolean(sKeyRecordSerial, cbRecordSerial->isChecked()));
}

void TfrmMain::WriteSettings()
{
    if (!Settings)
        return;
    if (!settingsReadOk_) {
        ShowApplicationError(
            U(sSettingsWriteError).arg(QDir::toNativeSeparators(Settings->fileName()), U(sSettingsNotRead)));
        return;
    }
    cbComPortExit();
    cbComRateExit();

    const QString section = U(sIniSection);
    Settings->WriteInteger(section, U(sKeyComPort), cbComPort->currentIndex() + 1);
    Settings->WriteString(section, U(sKeyBaudRate), cbComRate->currentText());
    Settings->WriteString(section, U(sKeyClockId), edClock_id->text());
    Settings->WriteInteger(section, U(sKeyBlock), GetBlockCode());
    Settings->WriteString8(section, U(sKeyDevicePassword),
                           ScramblePassword(keyTo8Bit(edDevicePwd->text()), kScrambleSeed));
    Settings->WriteString8(section, U(sKeyCardPasswordA),
                           ScramblePassword(keyTo8Bit(edICCardPwdA->text()), kScrambleSeed));
    Settings->WriteString8(section, U(sKeyCardPasswordB),
                           ScramblePassword(keyTo8Bit(edICCardPwdB->text()), kScrambleSeed));
    Settings->WriteInteger(section, U(sKeyCardStyle), cbCardStyle->currentIndex());
    Settings->WriteBool(section, U(sKeyGroupCheck), cbGroupCheck->isChecked());
    Settings->WriteInteger(section, U(sKeyGroupStation), cbGroupStation->currentIndex());
    Settings->WriteBool(section, U(sKeyRecordSerial), cbRecordSerial->isChecked());
}

// Written at once; not at all when the file could not be read at start-up (the operator was
// told then, and a write would replace the settings it holds).
void TfrmMain::cbComPortExit()
{
    if (Settings && settingsReadOk_)
        Settings->WriteInteger(U(sIniSection), U(sKeyComPort), cbComPort->currentIndex() + 1);
}

void TfrmMain::cbComRateExit()
{
    if (Settings && settingsReadOk_)
        Settings->WriteString(U(sIniSection), U(sKeyBaudRate), cbComRate->currentText());
}
