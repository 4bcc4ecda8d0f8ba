// libtessaline-bridge.so: the maker's C functions for any Linux program, each call carried by
// the program's own bridge (BridgeLibrary: the host under Wine, the wire) to Tessaline.dll. The
// choices the program makes from its settings and environment are made here the same way, at
// the first call and again after TessalineBridgeRelease.
//
// Nothing may escape to the caller: every export catches everything, answers the library's
// failure value and keeps a code for GetRecentErrCode; the host's pipe is written with SIGPIPE
// ignored, as the bridge needs, and the caller's own handling of SIGPIPE is put back afterwards.

#include "tessaline-bridge.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

// The settings are 8-bit text read as they stand, as the program reads them.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "device/Tessaline.h"
#include "device/wine/BridgeLibrary.h"
#include "device/wine/HostPlan.h"

#define TB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The folder the installed program keeps its settings in, as its launcher chooses it.
std::string settingsDir()
{
    if (const std::string home = env("TL310_HOME"); !home.empty())
        return home;
    if (const std::string data = env("XDG_DATA_HOME"); !data.empty())
        return data + "/tl310";
    return env("HOME") + "/.local/share/tl310";
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// This library's own folder, where the hosts sit in a build tree.
std::string ownFolder()
{
    Dl_info info{};
    static const int anchor = 0;
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[4096];
    if (!::realpath(info.dli_fname, resolved))
        return {};
    return folderOf(resolved);
}

bool isFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// [Ports] of tl310.ini, read as the program reads it: COM1 .. COM16, each an acceptable path.
PortMap readPortMap(const std::string &iniFile)
{
    PortMap ports;
    std::ifstream in(iniFile, std::ios::binary);
    if (!in)
        return ports;
    std::ostringstream text;
    text << in.rdbuf();
    CSimpleIniA ini(false, true, false);
    if (ini.LoadData(text.str()) < 0)
        return ports;
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        const char *value = ini.GetValue("Ports", ("COM" + std::to_string(n)).c_str(), nullptr);
        std::string path = value ? value : "";
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!path.empty() && blank(path.back()))
            path.pop_back();
        while (!path.empty() && blank(path.front()))
            path.erase(0, 1);
        if (IsAcceptableDevicePath(path))
            ports[n] = path;
    }
    return ports;
}

class Failure {
  public:
    Failure(int32_t code, std::string text) : code(code), text(std::move(text)) {}
    int32_t code;
    std::string text;
};

// The bridge and what the last call left for GetRecentErrCode and TessalineBridgeErrorText.
struct State {
    std::mutex lock;
    std::unique_ptr<BridgeLibrary> bridge;
    pid_t owner = 0; // the process that started the bridge's host
    int32_t code = 0;
    std::string text;

    // A child made by fork() inherits the parent's bridge: its host and pipes are the parent's,
    // which the child must neither talk to nor end. It is let go, and the child makes its own.
    void dropInherited()
    {
        if (bridge && owner != ::getpid())
            (void)bridge.release();
    }
    ~State() { dropInherited(); }
};

State &state()
{
    static State s;
    return s;
}

BridgeLibrary &bridge(State &s)
{
    s.dropInherited();
    if (s.bridge)
        return *s.bridge;
    const std::string settings = settingsDir();
    std::string dll = env("TESSALINE_DLL");
    if (dll.empty())
        dll = env("TL310_DEVICE_LIBRARY");
    if (dll.empty())
        dll = settings + "/Tessaline.dll";
    if (dll[0] != '/')
        throw Failure(TESSALINE_BRIDGE_NO_LIBRARY, "the library path " + dll + " is not absolute");
    if (!isFile(dll))
        throw Failure(TESSALINE_BRIDGE_NO_LIBRARY, "no library at " + dll);

    std::vector<std::string> hostDirs;
    if (const std::string dir = env("TESSALINE_HOST_DIR"); !dir.empty())
        hostDirs.push_back(dir);
    if (const std::string own = ownFolder(); !own.empty()) {
        hostDirs.push_back(own);
        hostDirs.push_back(own + "/" TESSALINE_HOSTS_FROM_LIBRARY);
    }
    hostDirs.push_back(TESSALINE_HOST_DIR);
    const HostPlan plan = PlanHost(dll, hostDirs, settings, env("WINEPREFIX"), WineSearch{env("PATH")});
    switch (plan.status) {
    case HostPlan::Status::NotWindows:
    case HostPlan::Status::OtherMachine:
        throw Failure(TESSALINE_BRIDGE_NOT_WINDOWS, dll + " is not a Windows library for x86 or x86-64");
    case HostPlan::Status::NeedsWine64: throw Failure(TESSALINE_BRIDGE_NO_WINE, dll + " needs wine64");
    case HostPlan::Status::NeedsWine32: throw Failure(TESSALINE_BRIDGE_NO_WINE, dll + " needs 32-bit Wine");
    case HostPlan::Status::NoHost:
        throw Failure(TESSALINE_BRIDGE_NO_HOST,
                      std::string("no ") + HostExeName(plan.arch) + " beside the library or in " + TESSALINE_HOST_DIR);
    case HostPlan::Status::Ready: break;
    }
    const std::string iniFile = settings + "/tl310.ini";
    auto made = std::make_unique<BridgeLibrary>(plan, PortMap());
    // The operator may change the map between starts of the host, as in the program.
    made->host().setPortSource([iniFile] { return readPortMap(iniFile); });
    if (const std::string floor = env("TESSALINE_CALL_TIMEOUT"); !floor.empty()) {
        char *end = nullptr;
        const long ms = std::strtol(floor.c_str(), &end, 10);
        if (end && *end == '\0' && ms > 0 && ms <= 3600000)
            made->host().setTimeoutFloor(std::chrono::milliseconds(ms));
    }
    s.bridge = std::move(made);
    s.owner = ::getpid();
    return *s.bridge;
}

// The caller's SIGPIPE handling, as it was before a call, put back after it. The bridge ignores
// SIGPIPE while it writes to the host; a SIGPIPE raised meanwhile in this thread is for the
// bridge's write, and is dropped rather than delivered to the caller.
class SigpipeKept {
  public:
    SigpipeKept()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_mask);
        sigaction(SIGPIPE, nullptr, &m_action);
    }
    ~SigpipeKept()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        if (!sigismember(&m_mask, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        sigaction(SIGPIPE, &m_action, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }

  private:
    sigset_t m_mask;
    struct sigaction m_action;
};

// `failureCode`, when given, receives the code the call left, under the same lock.
template <class R, class F> R guarded(R failure, F call, int32_t *failureCode = nullptr)
{
    const int savedErrno = errno;
    SigpipeKept sigpipe;
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    R result = failure;
    try {
        BridgeLibrary &lib = bridge(s);
        s.code = 0;
        s.text.clear();
        result = call(lib);
    } catch (const Failure &e) {
        s.code = e.code;
        s.text = e.text;
    } catch (const BridgeFailure &e) {
        // An argument over the wire's bound is refused before anything is sent; the host is
        // ended all the same, as after any failure of the bridge.
        s.code =
            e.kind() == wire::BridgeError::Kind::TooLong ? TESSALINE_BRIDGE_TOO_LONG : TESSALINE_BRIDGE_HOST_FAILED;
        s.text = e.operation() + ": " + e.what();
    } catch (const wire::BridgeError &e) {
        s.code =
            e.kind() == wire::BridgeError::Kind::TooLong ? TESSALINE_BRIDGE_TOO_LONG : TESSALINE_BRIDGE_HOST_FAILED;
        s.text = e.what();
    } catch (const std::exception &e) {
        s.code = TESSALINE_BRIDGE_INTERNAL;
        s.text = e.what();
    } catch (...) {
        s.code = TESSALINE_BRIDGE_INTERNAL;
        s.text = "unknown failure";
    }
    if (failureCode)
        *failureCode = s.code;
    errno = savedErrno;
    return result;
}

struct NoResult {};

int32_t exportedHandle(int32_t h)
{
    return h;
}
int32_t exportedBool(bool v)
{
    return v ? 1 : 0;
}

} // namespace

#define TL_SKIP_GetRecentErrCode
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    TL_DEVICE_OP_##kind(name, params, args)
#define TL_DEVICE_OP_Handle(name, params, args)                                                                        \
    TB_EXPORT int32_t name params                                                                                      \
    {                                                                                                                  \
        return guarded<int32_t>(-1, [&](BridgeLibrary &lib) { return exportedHandle(lib.name args); });                \
    }
#define TL_DEVICE_OP_Bool(name, params, args)                                                                          \
    TB_EXPORT int32_t name params                                                                                      \
    {                                                                                                                  \
        return guarded<int32_t>(0, [&](BridgeLibrary &lib) { return exportedBool(lib.name args); });                   \
    }
#define TL_DEVICE_OP_Void(name, params, args)                                                                          \
    TB_EXPORT void name params                                                                                         \
    {                                                                                                                  \
        guarded<NoResult>(NoResult{}, [&](BridgeLibrary &lib) {                                                        \
            lib.name args;                                                                                             \
            return NoResult{};                                                                                         \
        });                                                                                                            \
    }
#include "device/DeviceOps.inc"
#undef TL_SKIP_GetRecentErrCode

// The bridge's own code when the bridge failed, else the DLL's answer.
TB_EXPORT int32_t GetRecentErrCode(void)
{
    {
        State &s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.code != 0)
            return s.code;
    }
    int32_t failed = 0;
    const int32_t answer = guarded<int32_t>(
        0, [](BridgeLibrary &lib) { return lib.GetRecentErrCode(); }, &failed);
    return failed != 0 ? failed : answer;
}

TB_EXPORT void TessalineCloseHandle(int32_t h)
{
    guarded<NoResult>(NoResult{}, [h](BridgeLibrary &lib) {
        lib.CloseHandle(h);
        return NoResult{};
    });
}

TB_EXPORT const char *TessalineBridgeErrorText(void)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.text.c_str();
}

TB_EXPORT void TessalineBridgeRelease(void)
{
    SigpipeKept sigpipe;
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    try {
        s.dropInherited();
        s.bridge.reset();
    } catch (...) {
    }
    s.code = 0;
    s.text.clear();
}

// Every export keeps the exact type of the maker's function.
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    static_assert(std::is_same<decltype(&name), PFN_##name>::value, #name);
#include "device/DeviceOps.inc"
