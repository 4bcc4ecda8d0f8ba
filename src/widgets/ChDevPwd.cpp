/*
 * Asks for the old and the new device password and accepts in two stages: InputChange() enables OK
 * once all three fields are full, and BtOKClick() then compares the two new entries. Nothing here
 * checks the old password or changes the device; the caller reads the fields after acceptance.
 * Showing the dialog runs FormShow(), which empties the new entries but keeps OldPw, so a value
 * preset before showing survives.
 */
#include "widgets/ChDevPwd.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "widgets/KeyFilters.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {

// Serves both as the most a field takes and as the least OK asks for, so exactly this many digits
// pass.
constexpr int kPasswordLength = 12;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

TfrmChDevPwd::TfrmChDevPwd(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmChDevPwd"));
    setWindowTitle(U(sChDevPwdCaption));
    // Qt::CustomizeWindowHint turns off the default title bar buttons, leaving only those named
    // here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // Installed on the fields directly rather than through attachTo(), which would make a single
    // field its parent. A paste by shortcut is still trimmed by this filter; the validator below
    // covers the context menu's paste and drops.
    OldPwKeyPress = new HexKeyFilter(this);
    // Pasting bypasses the key filter; a device password that is not hexadecimal would make the
    // issuer's keys unusable, so the fields refuse such text as a whole.
    auto *hexOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), this);

    auto *grid = new QGridLayout;
    auto makeRow = [&](int row, const char *name, const char *label, const char *hint, QLabel *&lb) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(kPasswordLength);
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        // Keys are typed, never composed: an input method would only get in the way.
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        e->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        e->setToolTip(U(hint));
        e->setValidator(hexOnly);
        e->installEventFilter(OldPwKeyPress);
        // InputChange() reads all three fields and BtOK, so no text may be set before the
        // constructor has created them.
        connect(e, &QLineEdit::textChanged, this, &TfrmChDevPwd::InputChange);
        lb = new QLabel(U(label), this);
        lb->setBuddy(e);
        e->setAccessibleName(U(label));
        grid->addWidget(lb, row, 0);
        grid->addWidget(e, row, 1);
        return e;
    };
    OldPw = makeRow(0, "OldPw", sLblOldPw, sHintOldPw, lbOldPw);
    NewPw = makeRow(1, "NewPw", sLblNewPw, sHintNewPw, lbNewPw);
    RpNewPw = makeRow(2, "RpNewPw", sLblRpNewPw, sHintRpNewPw, lbRpNewPw);

    BtOK = new QPushButton(U(sBtOK), this);
    BtOK->setObjectName(QStringLiteral("BtOK"));
    BtOK->setToolTip(U(sHintBtOK));
    BtOK->setDefault(true);
    BtOK->setEnabled(false);
    BtCancel = new QPushButton(U(sBtCancel), this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtCancel->setToolTip(U(sHintBtCancel));
    connect(BtOK, &QPushButton::clicked, this, &TfrmChDevPwd::BtOKClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtOK);
    buttons->addWidget(BtCancel);
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);
    v->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(RpNewPw, NewPw);
    setTabOrder(NewPw, OldPw);
    setTabOrder(OldPw, BtOK);
    setTabOrder(BtOK, BtCancel);
}

void TfrmChDevPwd::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmChDevPwd::FormShow()
{
    // Clearing a field that held text emits textChanged, and InputChange() then disables OK again.
    NewPw->clear();
    RpNewPw->clear();
    OldPw->setFocus();
}

void TfrmChDevPwd::InputChange()
{
    BtOK->setEnabled(OldPw->text().size() == kPasswordLength && NewPw->text().size() == kPasswordLength &&
                     RpNewPw->text().size() == kPasswordLength);
}

// Both entries have their full length here, since OK is disabled otherwise. On a mismatch the
// dialog stays open with the entries untouched.
void TfrmChDevPwd::BtOKClick()
{
    // Case counts: the two entries must be the same text, not merely the same key.
    if (NewPw->text() != RpNewPw->text()) {
        ShowMsg(U(sPwdMismatch), MB_ICONINFORMATION);
        return;
    }
    accept();
}
