/*
 * Shows message boxes through op(), choosing the owner window and the caption on the way. An
 * active BoxOwnerScope decides the owner, otherwise the active window does; scopes nest, each
 * putting its predecessor back when it ends.
 */
#include "platform/Messages.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "platform/Operator.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {
// Becomes null by itself when the window is destroyed, and BoxOwner then falls back on the active
// window.
QPointer<QWidget> scopeOwner;
}

BoxOwnerScope::BoxOwnerScope(QWidget *owner) : previous_(scopeOwner)
{
    scopeOwner = owner;
}

BoxOwnerScope::~BoxOwnerScope()
{
    scopeOwner = previous_;
}

QWidget *BoxOwner()
{
    return scopeOwner ? scopeOwner.data() : QApplication::activeWindow();
}

QString CaptionForFlags(int flags)
{
    // Drops the button bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x20.
    switch (flags & 0xF0) {
    case MB_ICONWARNING: return QString::fromUtf8(sCaptionWarning);
    case MB_ICONERROR: return QString::fromUtf8(sCaptionError);
    case MB_ICONQUESTION: return QString::fromUtf8(sCaptionQuestion);
    default: return QString::fromUtf8(sCaptionInfo);
    }
}

int ShowMsg(const QString &text, int flags)
{
    QWidget *owner = BoxOwner();
    if (owner)
        return op().messageBox(owner, text, CaptionForFlags(flags), flags);
    // No active window: every window is blocked while the box is up, and the window that had the
    // focus before gets it back afterwards.
    QPointer<QWidget> focus = QApplication::focusWidget();
    int r = op().messageBox(nullptr, text, CaptionForFlags(flags), flags);
    // The widget may have been destroyed while the box was up; the QPointer is null then.
    if (focus) {
        focus->activateWindow();
        focus->setFocus();
    }
    return r;
}

int ShowMsgW(const QString &text, int flags)
{
    return op().messageBox(BoxOwner(), text, CaptionForFlags(flags), flags);
}

void ShowResult(const QString &operation, bool ok, bool quiet)
{
    if (!ok)
        ShowMsg(operation + QString::fromUtf8(sResultError), MB_ICONERROR);
    else if (!quiet)
        ShowMsg(operation + QString::fromUtf8(sResultOk), MB_ICONINFORMATION);
}
