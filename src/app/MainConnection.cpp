// Connection, disconnection and the issuer's maintenance commands.
#include "app/Main.h"

#include "app/Errors.h"
#include "app/Messages.h"
#include "app/Operator.h"
#include "app/TL_Consts.h"

void TfrmMain::RequireConnection()
{
    if (IsValidHandle(DeviceSession.Handle))
        return;
    ShowMsg(QString::fromUtf8(TL_Consts::sConnectFirst), MB_ICONINFORMATION);
    throw SilentAbort{};
}

void TfrmMain::actConnectExecute() {}
void TfrmMain::actDisConnectExecute() {}
void TfrmMain::actSetBaudRateExecute() {}
void TfrmMain::actSetManagerCardExecute() {}
void TfrmMain::actSetDevicePwdExecute() {}
