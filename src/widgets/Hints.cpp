#include "widgets/Hints.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include "platform/TL_Consts.h"

TdlgHints *dlgHints = nullptr;

namespace {
QLabel *makeLabel(QWidget *parent, int x, int y, int w, int h)
{
    auto *l = new QLabel(parent);
    l->setGeometry(x, y, w, h);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    l->setFont(f);
    l->setForegroundRole(QPalette::ToolTipText);
    return l;
}
} // namespace

TdlgHints::TdlgHints(QWidget *owner)
    // A bordered popup without a title bar: the caption exists but is never drawn.
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("dlgHints"));
    setWindowTitle(QString::fromUtf8(TL_Consts::sHintsCaption));
    setFixedSize(362, 103);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setStyleSheet(QStringLiteral("TdlgHints { border: 1px solid palette(dark); }"));
    msg = makeLabel(this, 9, 8, 344, 49);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setText(QString::fromUtf8(TL_Consts::sHintsDesignText));
    msg2 = makeLabel(this, 9, 52, 344, 45);
    msg2->setObjectName(QStringLiteral("msg2"));
}

TdlgHints::~TdlgHints()
{
    if (dlgHints == this)
        dlgHints = nullptr;
}

void TdlgHints::showEvent(QShowEvent *event)
{
    msg2->clear();
    if (parentWidget()) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    QDialog::showEvent(event);
}

void ShowHints(QWidget *owner, const QString &text)
{
    if (!dlgHints)
        dlgHints = new TdlgHints(owner);
    dlgHints->msg->setText(text);
    dlgHints->show();
    dlgHints->repaint();
}

void CloseHints()
{
    if (dlgHints)
        dlgHints->hide();
}
