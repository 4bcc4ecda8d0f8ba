// The card list on the batch page and the batch run.
#include "app/Main.h"

void TfrmMain::btnReadFileClick() {}
void TfrmMain::actChooseFileExecute() {}
void TfrmMain::lvCardListChange() {}
void TfrmMain::lvCardListColumnClick(int) {}
void TfrmMain::actStartWriteCardExecute() {}
