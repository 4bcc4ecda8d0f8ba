// Card styles, field rules, card write and card read.
#include "app/Main.h"

void TfrmMain::cbCardStyleChange() {}
void TfrmMain::cbCardStyleBChange() {}
void TfrmMain::meMoneyExit() {}
void TfrmMain::edTimesExit() {}
void TfrmMain::cbGroupCheckClick() {}
bool TfrmMain::ConfirmKeyRewrite(const QString &, const QString &) { return false; }
void TfrmMain::actWriteCardInfoExecute() {}
void TfrmMain::actReadCardInfoExecute() {}
void TfrmMain::btnICSerialNoClick() {}
