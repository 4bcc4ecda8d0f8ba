// Sector selection, card keys, whole-sector read and write, initialisation and key change.
#include "app/Main.h"

void TfrmMain::cbCardTypeChange() {}
int32_t TfrmMain::GetBlockCode() const { return 0; }
void TfrmMain::RestoreBlockSelection(int32_t) {}
int32_t TfrmMain::KeyBlockCode() const { return 0; }
void TfrmMain::cbSectorExit() {}
void TfrmMain::edSectNoExit() {}
void TfrmMain::udSectNoClick() {}
bool TfrmMain::WriteSectorTrailer(const QString &, const QString &, int32_t) { return false; }
void TfrmMain::actSectReadExecute() {}
void TfrmMain::actSectWriteExecute() {}
void TfrmMain::CheckBlockText(QLineEdit *) {}
void TfrmMain::actCardInfoClearExecute() {}
void TfrmMain::actClearSectExecute() {}
void TfrmMain::actClearCardExecute() {}
void TfrmMain::actSetSectPwdExecute() {}
void TfrmMain::actSetCardPwdExecute() {}
