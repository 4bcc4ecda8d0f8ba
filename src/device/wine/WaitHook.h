// What a thread does while it waits for a helper process: the window that made a call keeps
// answering the desktop (its pings, its repaints) while the call runs for seconds. The hook is
// run only on the thread that installed it, and never inside itself.
#pragma once

#include <chrono>
#include <functional>

// How often a wait for a helper process gives the hook its turn.
constexpr std::chrono::milliseconds kWaitHookPeriod{15};

// Installs the hook for the calling thread's waits (an empty function: none). Returns the hook
// that was installed before, so that a caller can put it back.
std::function<void()> SetWaitHook(std::function<void()> hook);

// Runs the hook, when the calling thread installed it and is not inside it already.
void RunWaitHook();
