#include "widgets/Hints.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QThread>
#include <QWindow>

#include "platform/Operator.h"
#include "platform/TL_Consts.h"

TdlgHints *dlgHints = nullptr;

namespace {
// How long the hint may wait for the display to show it; a display that never does (the
// window minimised with its owner) must not hold up the card operation.
constexpr qint64 kExposeWaitMs = 1000;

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
    // Above the program's other windows too: the operator presents the card on the simulated
    // reader's window, which then comes to the front.
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("dlgHints"));
    setWindowTitle(QString::fromUtf8(TL_Consts::sHintsCaption));
    setFixedSize(362, 103);
    setBackgroundRole(QPalette::ToolTipBase);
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

// The tooltip background with a thin frame; a style sheet would paint the window colour instead.
void TdlgHints::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TdlgHints::showEvent(QShowEvent *event)
{
    msg2->clear();
    waitMs = 0;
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
    // A window just shown is drawn only once the display has mapped it, which takes a trip
    // through the event loop; the device call that follows blocks that loop. So wait for the
    // window to be exposed (no input is handled meanwhile: no handler can run), then paint it
    // and hand the pixels to the display before returning.
    QWindow *window = dlgHints->windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (window && !window->isExposed() && waited.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!window->isExposed())
            QThread::msleep(1);
    }
    dlgHints->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void StartHintsCountdown(uint32_t waitMs)
{
    if (!dlgHints || !dlgHints->isVisible())
        return;
    dlgHints->waitStart = op().tickCount();
    dlgHints->waitMs = waitMs;
    TickHints();
}

void TickHints()
{
    if (!dlgHints || !dlgHints->isVisible() || dlgHints->waitMs == 0)
        return;
    const uint32_t elapsed = op().tickCount() - dlgHints->waitStart;
    const uint32_t left = elapsed >= dlgHints->waitMs ? 0 : dlgHints->waitMs - elapsed;
    const QString text = QString::fromUtf8(TL_Consts::sHintsSecondsLeftFmt).arg((left + 999) / 1000);
    if (dlgHints->msg2->text() != text)
        dlgHints->msg2->setText(text);
}

void CloseHints()
{
    if (dlgHints)
        dlgHints->hide();
}
