#include "device/wine/WaitHook.h"

#include <mutex>
#include <thread>

namespace {

std::mutex g_lock;
std::function<void()> g_hook;
std::thread::id g_owner;
// Per thread: a hook that waits in turn (a call made from inside it) does not run it again.
thread_local bool t_inHook = false;

} // namespace

std::function<void()> SetWaitHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::function<void()> before = std::move(g_hook);
    g_hook = std::move(hook);
    g_owner = std::this_thread::get_id();
    return before;
}

void RunWaitHook()
{
    if (t_inHook)
        return;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_hook || g_owner != std::this_thread::get_id())
            return;
        hook = g_hook;
    }
    t_inHook = true;
    struct Leave {
        ~Leave() { t_inHook = false; }
    } leave;
    hook();
}
