// Connection, disconnection and the issuer's maintenance commands.
#include "app/Main.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "app/FieldText.h"
#include "app/BridgeText.h"
#include "app/DeviceCallWindow.h"
#include "app/PortMapDialog.h"
#include "settings/SettingsFile.h"
#include "widgets/ChDevPwd.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/SystemText.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The letter after the model name. The library documents only 0, 1 and 2; anything else is
// shown as "?" so that the operator sees the issuer answered something unexpected.
const char *modelFlagLetter(int32_t flag)
{
    switch (flag) {
    case 0: return "D";
    case 1: return "C";
    case 2: return " ";
    default: return "?";
    }
}

} // namespace

void TfrmMain::RequireConnection()
{
    if (IsValidHandle(DeviceSession.Handle))
        return;
    ShowMsg(QString::fromUtf8(TL_Consts::sConnectFirst), MB_ICONINFORMATION);
    throw SilentAbort{};
}

void TfrmMain::actConnectExecute()
{
    DeviceSession.clear();
    SingleRecording = true;
    SingleIssuingStopped = false;
    int32_t model = 0;
    {
        // A field that does not convert ends the attempt before any device call; whatever was
        // already taken from the window must not stay in the record.
        bool taken = false;
        ScopeGuard clearOnError([&] {
            if (!taken)
                DeviceSession.clear();
        });
        DeviceSession.Port = cbComPort->currentIndex() + 1;
        DeviceSession.BaudRate = StrToInt(cbComRate->currentText());
        DeviceSession.ClockId = static_cast<uint8_t>(MachineNumber());
        if (cbModel->currentIndex() != 0) {
            const QString shown = cbModel->currentText();
            QString value;
            for (const QString &line : ModelList) {
                const int eq = line.indexOf(QLatin1Char('='));
                const QString name = eq < 0 ? QString() : line.left(eq);
                if (name.compare(shown, Qt::CaseInsensitive) == 0) {
                    value = eq < 0 ? QString() : line.mid(eq + 1);
                    break;
                }
            }
            model = StrToInt(value);
        }
        DeviceSession.Model = model;
        taken = true;
    }

    const bool connected = ConnectDevice(DeviceSession, Lib, model, [this](ConnectFailure why) {
        switch (why) {
        case ConnectFailure::PortInvalid: {
            QString text = Format(sPortInvalid, DeviceSession.Port);
#ifndef _WIN32
            // The bridge found why before asking the library: the operator learns what to plug in or fix.
            if (auto *bridge = dynamic_cast<BridgeLibrary *>(&CallRecorder->backend())) {
                const QString problem = PortProblemText(bridge->lastPortProblem());
                if (!problem.isEmpty())
                    text += QLatin1Char('\n') + problem;
            }
#endif
            ShowMsg(text, MB_ICONERROR);
            break;
        }
        case ConnectFailure::NoAnswer: {
            // Machine numbers are written in upper case everywhere the operator sees them
            // (01, 0A, FF), here too.
            QByteArray fmt(sNoAnswer);
            fmt.replace("%.2x", "%.2X");
            ShowMsg(Format(fmt.constData(), DeviceSession.Port, unsigned{DeviceSession.ClockId}), MB_ICONERROR);
            break;
        }
        case ConnectFailure::ModelUnknown: ShowMsg(U(sModelUnknown), MB_ICONERROR); break;
        case ConnectFailure::None: break;
        }
    });
    if (!connected) {
        stModel->clear();
        actConnect->setEnabled(true);
        actDisConnect->setEnabled(false);
        return;
    }

    // The port is open from here on: however the rest ends, the operator must be able to
    // disconnect, and must not connect a second time over the open port.
    ScopeGuard connectedLook([this] {
        actConnect->setEnabled(false);
        actDisConnect->setEnabled(true);
    });

    TDeviceSession &s = DeviceSession;
    s.BlockCode = GetBlockCode();
    s.SavedClockMode = 0;
    ShowResult(U(sSetBlock), Lib.SetClientCode(s.Handle, s.BlockCode), true);
    const std::string pwd = to8Bit(edDevicePwd->text());
    ShowResult(U(sSetDevicePwdOp), Lib.SetSecurityCode(s.Handle, pwd.c_str(), pwd.c_str()), true);

    // What a failed read leaves in the outputs is not a clock mode: taking it would make the
    // disconnect "give back" a word the issuer never had.
    int32_t mode = 0, modeA = 0, modeB = 0;
    if (Lib.ReadClockMode(s.Handle, &mode, &modeA, &modeB)) {
        s.ClockMode = mode;
        s.ModeA = modeA;
        s.ModeB = modeB;
        s.ModeReadFailed = false;
        s.SavedClockMode = s.ClockMode;
        if (s.ClockMode & 7) {
            s.ClockMode &= ~7;
            Lib.SetClockMode(s.Handle, s.ClockMode, s.ModeA, s.ModeB);
        }
    } else {
        s.ModeReadFailed = true;
    }

    const QString code = QString::number(s.Model);
    QString name = code;
    for (const QString &line : ModelList) {
        if (QString::fromStdString(GetDelimitedField(line.toStdString(), 2, '=')) == code) {
            name = line.left(line.indexOf(QLatin1Char('=')));
            break;
        }
    }
    stModel->setText(Format(sModelTextFmt, name.toUtf8().constData(), modelFlagLetter(s.ModelFlag), s.Version));
}

void TfrmMain::actDisConnectExecute()
{
    TDeviceSession &s = DeviceSession;
    if (IsValidHandle(s.Handle) && s.SavedClockMode != s.ClockMode)
        Lib.SetClockMode(s.Handle, s.SavedClockMode, s.ModeA, s.ModeB);
    DisconnectDevice(s, Lib);
    // The record is gone whatever the issuer answered, so a refused disconnect cannot be tried
    // again: the window shows what the program now knows, no connection, and lets the operator
    // connect anew.
    stModel->clear();
    actConnect->setEnabled(true);
    actDisConnect->setEnabled(false);
}

void TfrmMain::actSetBaudRateExecute()
{
    RequireConnection();
    QString value = QString::number(DeviceSession.BaudRate);
    int32_t baud = 0;
    for (;;) {
        if (!op().inputQuery(this, U(sBaudCaption), U(sBaudPrompt), value))
            return;
        baud = StrToInt(value);
        // A negative rate is never a rate, even where its 32-bit pattern divides by 9600.
        if (baud >= 0 && static_cast<uint32_t>(baud) % 9600 == 0)
            break;
    }
    const bool ok = Lib.SetClockBaudRate(DeviceSession.Handle, baud);
    if (ok) {
        DeviceSession.BaudRate = baud;
        Lib.SetPortPara(DeviceSession.Handle, baud, 255, 255, 255);
    }
    // The list follows the entry even when the issuer refused it: it is what the next connection
    // and the settings file take.
    cbComRate->setCurrentIndex(cbComRate->findText(QString::number(baud)));
    ShowResult(actSetBaudRate->text(), ok, false);
}

void TfrmMain::actSetManagerCardExecute()
{
    RequireConnection();
    std::array<char, 100> buffer{};
    QString value;
    if (Lib.ReadManagerCard(DeviceSession.Handle, buffer.data()))
        value = from8Bit(std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size())));
    if (!op().inputQuery(this, U(sManagerCaption), U(sManagerPrompt), value))
        return;
    const std::string cardNo = to8Bit(value);
    ShowResult(actSetManagerCard->text(), Lib.SetManagerCard(DeviceSession.Handle, cardNo.c_str()), false);
}

void TfrmMain::actSetDevicePwdExecute()
{
    RequireConnection();
    TfrmChDevPwd dialog(this);
    setCodeText(dialog.OldPw, edDevicePwd->text());
    if (op().execDialog(dialog) != QDialog::Accepted)
        return;
    const QString newPwd = dialog.RpNewPw->text();
    const std::string oldText = to8Bit(dialog.OldPw->text());
    const std::string newText = to8Bit(newPwd);
    const bool ok = Lib.SetSecurityCode(DeviceSession.Handle, oldText.c_str(), newText.c_str());
    if (!IsExtendedModel(DeviceSession.Model)) {
        // An older issuer's link ends with the password change: the window shows it disconnected,
        // so that the operator knows to connect again.
        CloseDevicePort(DeviceSession, Lib);
        stModel->clear();
        actConnect->setEnabled(true);
        actDisConnect->setEnabled(false);
    }
    if (ok)
        edDevicePwd->setText(newPwd);
    ShowResult(actSetDevicePwd->text(), ok, false);
}

void TfrmMain::actPortMapExecute()
{
    QString foreignPrefix;
#ifndef _WIN32
    if (auto *bridge = dynamic_cast<BridgeLibrary *>(&CallRecorder->backend()))
        if (!bridge->host().plan().ownPrefix)
            foreignPrefix = QString::fromStdString(bridge->host().plan().prefix);
#endif
    if (Settings && EditPortMap(*Settings, this, foreignPrefix))
        UpdatePortItems();
}

void TfrmMain::UpdatePortItems()
{
    const PortMap ports = Settings ? ReadPortMap(*Settings) : PortMap();
    for (int i = 0; i < cbComPort->count(); ++i)
        cbComPort->setItemText(i, PortItemText(i + 1, ports));
    // A mapping added later must show whole, in the field and in its list.
    cbComPort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}
