#include "app/BridgeWait.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "device/wine/WaitHook.h"

void ProcessDisplayEventsOnly()
{
    // Keys, clicks and the window manager's close request stay in the display's queue. What does
    // run here cannot start a device call: the program starts none from a timer, a posted event
    // or a socket, and the simulator window's timers never meet a bridged library.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BridgeWaitScope::BridgeWaitScope() : m_before(SetWaitHook(&ProcessDisplayEventsOnly)) {}

BridgeWaitScope::~BridgeWaitScope()
{
    SetWaitHook(std::move(m_before));
}
