// The operator's settings: read while the window is created, written when it closes.
#include "app/Main.h"

void TfrmMain::ReadSettings() {}
void TfrmMain::WriteSettings() {}
void TfrmMain::cbComPortExit() {}
void TfrmMain::cbComRateExit() {}
