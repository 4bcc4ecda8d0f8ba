// The program's message boxes. The caller chooses buttons and icon; the caption follows from
// the icon.
#pragma once

#include <QString>

QString CaptionForFlags(int flags);

class QWidget;

// While a scope lives, the program's boxes belong to its window whichever window is active:
// the boxes of a device action stay with the window whose action waits for the answer.
class BoxOwnerScope {
  public:
    explicit BoxOwnerScope(QWidget *owner);
    ~BoxOwnerScope();
    BoxOwnerScope(const BoxOwnerScope &) = delete;
    BoxOwnerScope &operator=(const BoxOwnerScope &) = delete;

  private:
    QWidget *previous_;
};
// The innermost scope's window, else the active window (null when none is).
QWidget *BoxOwner();

// ShowMsg is modal to the active window, or to the whole application when none is active;
// ShowMsgW (texts holding names the operator typed) shows an unowned box in the latter case.
int ShowMsg(const QString &text, int flags);
int ShowMsgW(const QString &text, int flags);

// "<operation>成功" or "<operation>错误"; with quiet, only failures are shown.
void ShowResult(const QString &operation, bool ok, bool quiet);
