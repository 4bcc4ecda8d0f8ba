// The program speaks Chinese whatever the desktop's locale: Qt's own texts (standard buttons,
// file dialogs, the fields' context menus) come from Qt's Chinese translation, and the buttons
// the operator answers with are labelled in Chinese even where that translation is missing.
#pragma once

#include <QDialogButtonBox>
#include <QString>

class QMessageBox;

// Loads Qt's Chinese translation once and makes Chinese the default locale; false when the
// translation is not installed (the buttons are still labelled, the rest stays English).
bool InstallProgramLanguage();
// The Chinese text of a standard button: Qt's translation where there is one, else our own.
QString StandardButtonText(QDialogButtonBox::StandardButton button);
// Gives the standard buttons of a button box or of a message box their Chinese texts.
void LabelStandardButtons(QDialogButtonBox &buttons);
void LabelStandardButtons(QMessageBox &box);
