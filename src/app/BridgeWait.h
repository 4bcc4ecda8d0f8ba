// The window while a call into the maker's Windows library runs in its host: the thread waits
// for the host's answer, and every few milliseconds the window processes what keeps it alive on
// the desktop (the window manager's pings, exposes, repaints) and nothing the operator did. Keys,
// clicks and the window manager's close request stay queued and reach the window after the call,
// in their order, as they did when the thread simply blocked: no handler starts inside another.
#pragma once

#include <functional>

class BridgeWaitScope {
  public:
    BridgeWaitScope();
    ~BridgeWaitScope();
    BridgeWaitScope(const BridgeWaitScope &) = delete;
    BridgeWaitScope &operator=(const BridgeWaitScope &) = delete;

  private:
    std::function<void()> m_before;
};

// One turn of the window during a wait: the display's events and repaints, without user input.
void ProcessDisplayEventsOnly();
