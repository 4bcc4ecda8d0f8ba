// Connection, disconnection and the issuer's maintenance commands.
#include "app/Main.h"

void TfrmMain::RequireConnection() {}
void TfrmMain::actConnectExecute() {}
void TfrmMain::actDisConnectExecute() {}
void TfrmMain::actSetBaudRateExecute() {}
void TfrmMain::actSetManagerCardExecute() {}
void TfrmMain::actSetDevicePwdExecute() {}
