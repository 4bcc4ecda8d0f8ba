// The dialog that asks for the issuer's current device password and the new one, twice.
// It lives for one use: the main window creates it, presets OldPw, runs it modally and reads
// OldPw and RpNewPw after OK.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class HexKeyFilter;

class TfrmChDevPwd : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmChDevPwd(QWidget *owner);

    QLabel *lbOldPw, *lbNewPw, *lbRpNewPw;
    QLineEdit *OldPw, *NewPw, *RpNewPw;
    QPushButton *BtOK, *BtCancel;
    // The key filter the three fields share: hexadecimal digits and backspace only.
    HexKeyFilter *OldPwKeyPress;

    void FormShow();
    void InputChange();
    void BtOKClick();

  protected:
    void showEvent(QShowEvent *event) override;
};
