// The simulated issuer behind the maker's C interface, built as a shared library (and, from the
// same sources, as a Windows DLL) with the functions of Tessaline.h. It lets the loader be run
// end to end without hardware, and an operator can point TL310_DEVICE_LIBRARY at it to try the
// vendor path.
//
// The maker's handle is an operating-system handle that the program closes with the system's
// own call, so each open port here is backed by a real handle (one end of a pipe, or on Windows
// the serial port itself). When the program closes it, the next call notices and the simulated port
// is released, just as a real port would be.

#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>

#include "device/Tessaline.h"
#include "device/simulator/SimulatedIssuer.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#define TL_EXPORT extern "C" __declspec(dllexport)
#else
#include <sys/stat.h>
#include <unistd.h>
#define TL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// TL310_SIM_SERIAL_TIMING=1 in the environment when the library is first called turns the
// issuer's serial timing on, so that a run through the library takes as long as the link would
// (the benchmarks compare it with the simulator in the program's own process). Without it the
// calls take no time, as before.
SimulatedIssuer &issuer()
{
    static SimulatedIssuer instance;
    static const bool timed = [] {
        const char *timing = std::getenv("TL310_SIM_SERIAL_TIMING");
        instance.setSerialTiming(timing && std::string(timing) == "1");
        return true;
    }();
    (void)timed;
    return instance;
}

struct OsHandle {
    int32_t simHandle;
#ifndef _WIN32
    dev_t dev;
    ino_t ino;
#endif
};

std::map<int32_t, OsHandle> &handles()
{
    static std::map<int32_t, OsHandle> map;
    return map;
}

#ifdef _WIN32
// Asked on every call, so asked of something Wine answers in the process: the handle's file type
// comes from the descriptor Wine keeps for an open handle, where its flags are a request to Wine's
// server, which on an idle machine costs more than the rest of a call through the bridge.
bool stillOpen(int32_t h, const OsHandle &)
{
    SetLastError(NO_ERROR);
    return GetFileType(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h))) != FILE_TYPE_UNKNOWN ||
           GetLastError() == NO_ERROR;
}

void closeOsHandle(int32_t h)
{
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)));
}
#else
// A closed descriptor number is soon reused, so identity is the pipe's inode, not the number.
bool stillOpen(int32_t h, const OsHandle &entry)
{
    struct stat st;
    return fstat(h, &st) == 0 && st.st_dev == entry.dev && st.st_ino == entry.ino;
}

int32_t newOsHandle(OsHandle &entry)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    close(fds[1]);
    struct stat st;
    if (fstat(fds[0], &st) != 0) {
        close(fds[0]);
        return -1;
    }
    entry.dev = st.st_dev;
    entry.ino = st.st_ino;
    return fds[0];
}

void closeOsHandle(int32_t h)
{
    close(h);
}
#endif

// Drops every port whose handle the program has closed.
void sweep()
{
    auto &map = handles();
    for (auto it = map.begin(); it != map.end();) {
        if (stillOpen(it->first, it->second)) {
            ++it;
        } else {
            issuer().CloseHandle(it->second.simHandle);
            it = map.erase(it);
        }
    }
}

// The simulator's handle for an OS handle; 0, which it rejects as not connected, for anything
// unknown or already closed.
int32_t sim(int32_t h)
{
    auto &map = handles();
    auto it = map.find(h);
    if (it == map.end())
        return 0;
    if (!stillOpen(h, it->second)) {
        issuer().CloseHandle(it->second.simHandle);
        map.erase(it);
        return 0;
    }
    return it->second.simHandle;
}

#ifdef TL310_SIM_NOISY_BOOLEANS
int32_t b(bool v)
{
    return v ? 0x5A01 : 0x5A00;
}
#else
int32_t b(bool v)
{
    return v ? 1 : 0;
}
#endif
int32_t exportedBool(bool v)
{
    return b(v);
}
#define exportedVoid(call) call

} // namespace

#ifdef _WIN32
// As a Windows DLL the port is real: the library opens \\.\COMn and fails, as the maker's does,
// when the system has no such port or it is in use. The simulated issuer then answers on the
// port that opened.
// The byte written on a port that opened (see OpenCommPort).
constexpr char kWakeByte = 0x05;

TL_EXPORT int32_t TL_CALL OpenCommPort(int32_t port, int32_t baud)
{
    sweep();
    const std::string name = "\\\\.\\COM" + std::to_string(port);
    HANDLE device = port > 0
                        ? CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                        : INVALID_HANDLE_VALUE;
    if (device == INVALID_HANDLE_VALUE) {
        // No issuer sits on port 0: the simulator records the failure of a port without one.
        issuer().OpenCommPort(0, baud);
        return -1;
    }
    const int32_t h = static_cast<int32_t>(reinterpret_cast<intptr_t>(device));
    const int32_t s = issuer().OpenCommPort(SimulatedIssuer::kPort, baud);
    if (s == -1 || h == 0 || h == -1) {
        CloseHandle(device);
        if (s != -1)
            issuer().CloseHandle(s);
        return -1;
    }
    // One byte on the line, as a library that wakes its issuer would send: whatever listens at
    // the other end of the port (a pseudo-terminal in the tests) sees that the port really opened.
    const char wake = kWakeByte;
    DWORD written = 0;
    WriteFile(device, &wake, 1, &written, nullptr);
    OsHandle entry{};
    entry.simHandle = s;
    handles()[h] = entry;
    return h;
}
#else
TL_EXPORT int32_t TL_CALL OpenCommPort(int32_t port, int32_t baud)
{
    sweep();
    int32_t s = issuer().OpenCommPort(port, baud);
    if (s == -1)
        return -1;
    OsHandle entry{};
    entry.simHandle = s;
    int32_t h = newOsHandle(entry);
    if (h == -1 || h == 0) {
        issuer().CloseHandle(s);
        return -1;
    }
    handles()[h] = entry;
    return h;
}
#endif

TL_EXPORT int32_t TL_CALL DisConnectClock(int32_t h)
{
    int32_t s = sim(h);
    bool r = issuer().DisConnectClock(s);
    // The library gives the port up itself; the program never closes it after this call.
    if (s != 0) {
        handles().erase(h);
        closeOsHandle(h);
    }
    return b(r);
}

// The rest pass straight on to the issuer, the handle turned into the simulator's own. The
// inner lambda's parameter h is that simulator handle and shadows the exported h on purpose, so
// that the generated argument list reaches the issuer unchanged.
#define TL_SKIP_OpenCommPort
#define TL_SKIP_DisConnectClock
#define TL_SKIP_GetRecentErrCode
// The loader's tests build a second copy of this library with one function left out.
#ifdef TL310_SIM_LEAVE_OUT_READCARDMANYGROUPCHECKS
#define TL_SKIP_ReadCardManyGroupChecks
#endif
// The bridge's tests build a copy whose manager-card read tells the code page the library sees.
#ifdef TL310_SIM_LEAVE_OUT_READMANAGERCARD
#define TL_SKIP_ReadManagerCard
#endif
// The bridge's tests build copies whose card reads come from elsewhere and misbehave.
#ifdef TL310_SIM_LEAVE_OUT_CARD_READS
#define TL_SKIP_ReadICCard
#define TL_SKIP_ReadICCardEx
#endif
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    TL_EXPORT cret TL_CALL name params                                                                                 \
    {                                                                                                                  \
        const int32_t simHandle = sim(h);                                                                              \
        return exported##kind([&](int32_t h) { return issuer().name args; }(simHandle));                               \
    }
#include "device/DeviceOps.inc"
#undef TL_SKIP_OpenCommPort
#undef TL_SKIP_DisConnectClock
#undef TL_SKIP_GetRecentErrCode

TL_EXPORT int32_t TL_CALL GetRecentErrCode()
{
    return issuer().GetRecentErrCode();
}

// Every export must keep the exact type the loader casts it to.
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    static_assert(std::is_same<decltype(&name), PFN_##name>::value, #name);
#include "device/DeviceOps.inc"
