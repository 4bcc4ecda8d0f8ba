#include "platform/Errors.h"

#include <QApplication>

#include "platform/Messages.h"
#include "platform/Operator.h"

void ShowApplicationError(const QString &text)
{
    try {
        op().messageBox(BoxOwner(), text, QApplication::applicationName(), MB_ICONERROR | MB_OK);
    } catch (...) {
        // The error box is the last resort; it must not throw into Qt itself.
    }
}
