// The simulated issuer behind the maker's C interface, built as a shared library with the
// 27 functions of Tessaline.h. It lets the loader be run end to end without hardware, and an
// operator can point TL310_DEVICE_LIBRARY at it to try the vendor path.
//
// The maker's handle is an operating-system handle that the program closes with the system's
// own call, so each open port here is backed by a real handle (one end of a pipe, or an event
// object on Windows). When the program closes it, the next call notices and the simulated port
// is released, just as a real port would be.

#include <map>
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

SimulatedIssuer &issuer()
{
    static SimulatedIssuer instance;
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
bool stillOpen(int32_t h, const OsHandle &)
{
    DWORD flags;
    return GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)), &flags) != 0;
}

int32_t newOsHandle(OsHandle &entry)
{
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    (void)entry;
    return e ? static_cast<int32_t>(reinterpret_cast<intptr_t>(e)) : -1;
}

void closeOsHandle(int32_t h) { CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h))); }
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

void closeOsHandle(int32_t h) { close(h); }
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
int32_t b(bool v) { return v ? 0x5A01 : 0x5A00; }
#else
int32_t b(bool v) { return v ? 1 : 0; }
#endif

} // namespace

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

TL_EXPORT int32_t TL_CALL CallClock(int32_t h, int32_t machineNo) { return b(issuer().CallClock(sim(h), machineNo)); }

TL_EXPORT int32_t TL_CALL GetClockModel(int32_t h, int32_t *model, double *version, int32_t *flag)
{
    return b(issuer().GetClockModel(sim(h), model, version, flag));
}

TL_EXPORT void TL_CALL SetClockModel(int32_t h, int32_t model, double version, int32_t flag)
{
    issuer().SetClockModel(sim(h), model, version, flag);
}

TL_EXPORT void TL_CALL UnCallClock(int32_t h) { issuer().UnCallClock(sim(h)); }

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

TL_EXPORT int32_t TL_CALL SetClientCode(int32_t h, int32_t blockCode)
{
    return b(issuer().SetClientCode(sim(h), blockCode));
}

TL_EXPORT int32_t TL_CALL SetSecurityCode(int32_t h, const char *oldCode, const char *newCode)
{
    return b(issuer().SetSecurityCode(sim(h), oldCode, newCode));
}

TL_EXPORT int32_t TL_CALL ReadClockMode(int32_t h, int32_t *mode, int32_t *a, int32_t *bb)
{
    return b(issuer().ReadClockMode(sim(h), mode, a, bb));
}

TL_EXPORT void TL_CALL SetClockMode(int32_t h, int32_t mode, int32_t a, int32_t bb)
{
    issuer().SetClockMode(sim(h), mode, a, bb);
}

TL_EXPORT int32_t TL_CALL ReadManagerCard(int32_t h, char *text) { return b(issuer().ReadManagerCard(sim(h), text)); }

TL_EXPORT int32_t TL_CALL SetManagerCard(int32_t h, const char *cardNo)
{
    return b(issuer().SetManagerCard(sim(h), cardNo));
}

TL_EXPORT int32_t TL_CALL SetClockBaudRate(int32_t h, int32_t baud)
{
    return b(issuer().SetClockBaudRate(sim(h), baud));
}

TL_EXPORT void TL_CALL SetPortPara(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3)
{
    issuer().SetPortPara(sim(h), baud, p1, p2, p3);
}

TL_EXPORT void TL_CALL SetPortRWCardTimeOut(int32_t h, int32_t milliseconds)
{
    issuer().SetPortRWCardTimeOut(sim(h), milliseconds);
}

TL_EXPORT void TL_CALL SetClockState(int32_t h, int32_t state) { issuer().SetClockState(sim(h), state); }

TL_EXPORT int32_t TL_CALL ReadCardMessage(int32_t h, uint8_t *block, int32_t blockCode)
{
    return b(issuer().ReadCardMessage(sim(h), block, blockCode));
}

TL_EXPORT int32_t TL_CALL WriteCardMessage(int32_t h, const uint8_t *block, int32_t blockCode)
{
    return b(issuer().WriteCardMessage(sim(h), block, blockCode));
}

TL_EXPORT int32_t TL_CALL WriteICCardPassWord(int32_t h, const char *trailer, int32_t blockCode)
{
    return b(issuer().WriteICCardPassWord(sim(h), trailer, blockCode));
}

TL_EXPORT int32_t TL_CALL ReadICCardSerialNo(int32_t h, int64_t *serial, int32_t mode)
{
    return b(issuer().ReadICCardSerialNo(sim(h), serial, mode));
}

TL_EXPORT int32_t TL_CALL ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times,
                                     int32_t *style)
{
    return b(issuer().ReadICCard(sim(h), cardNo, name, money, times, style));
}

TL_EXPORT int32_t TL_CALL ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money,
                                       int32_t *times, int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4,
                                       int32_t *r5, int32_t *groupPos, int32_t *groupId, int32_t *style)
{
    return b(issuer().ReadICCardEx(sim(h), cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5, groupPos,
                                   groupId, style));
}

TL_EXPORT int32_t TL_CALL WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money,
                                         int32_t times, int32_t groupPos, int32_t groupId, int32_t style,
                                         int32_t reserved)
{
    return b(issuer().WriteAllICCard(sim(h), cardNo, name, money, times, groupPos, groupId, style, reserved));
}

TL_EXPORT int32_t TL_CALL WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd,
                                        int32_t money, int32_t times, int32_t r1, int32_t r2, int32_t r3,
                                        int32_t r4, int32_t r5, int32_t groupPos, int32_t groupId, int32_t style,
                                        int32_t reserved)
{
    return b(issuer().WriteICCardEx(sim(h), cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5, groupPos,
                                    groupId, style, reserved));
}

TL_EXPORT int32_t TL_CALL WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode)
{
    return b(issuer().WriteCardManyGroupChecks(sim(h), groupText, blockCode));
}

// The loader's tests build a second copy of this library with one function left out.
#ifndef TL310_SIM_LEAVE_OUT_READCARDMANYGROUPCHECKS
TL_EXPORT int32_t TL_CALL ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode)
{
    return b(issuer().ReadCardManyGroupChecks(sim(h), text, size, blockCode));
}
static_assert(std::is_same<decltype(&ReadCardManyGroupChecks), PFN_ReadCardManyGroupChecks>::value, "");
#endif

TL_EXPORT int32_t TL_CALL GetRecentErrCode() { return issuer().GetRecentErrCode(); }

// Every export must keep the exact type the loader casts it to.
static_assert(std::is_same<decltype(&OpenCommPort), PFN_OpenCommPort>::value, "");
static_assert(std::is_same<decltype(&CallClock), PFN_CallClock>::value, "");
static_assert(std::is_same<decltype(&GetClockModel), PFN_GetClockModel>::value, "");
static_assert(std::is_same<decltype(&SetClockModel), PFN_SetClockModel>::value, "");
static_assert(std::is_same<decltype(&UnCallClock), PFN_UnCallClock>::value, "");
static_assert(std::is_same<decltype(&DisConnectClock), PFN_DisConnectClock>::value, "");
static_assert(std::is_same<decltype(&SetClientCode), PFN_SetClientCode>::value, "");
static_assert(std::is_same<decltype(&SetSecurityCode), PFN_SetSecurityCode>::value, "");
static_assert(std::is_same<decltype(&ReadClockMode), PFN_ReadClockMode>::value, "");
static_assert(std::is_same<decltype(&SetClockMode), PFN_SetClockMode>::value, "");
static_assert(std::is_same<decltype(&ReadManagerCard), PFN_ReadManagerCard>::value, "");
static_assert(std::is_same<decltype(&SetManagerCard), PFN_SetManagerCard>::value, "");
static_assert(std::is_same<decltype(&SetClockBaudRate), PFN_SetClockBaudRate>::value, "");
static_assert(std::is_same<decltype(&SetPortPara), PFN_SetPortPara>::value, "");
static_assert(std::is_same<decltype(&SetPortRWCardTimeOut), PFN_SetPortRWCardTimeOut>::value, "");
static_assert(std::is_same<decltype(&SetClockState), PFN_SetClockState>::value, "");
static_assert(std::is_same<decltype(&ReadCardMessage), PFN_ReadCardMessage>::value, "");
static_assert(std::is_same<decltype(&WriteCardMessage), PFN_WriteCardMessage>::value, "");
static_assert(std::is_same<decltype(&WriteICCardPassWord), PFN_WriteICCardPassWord>::value, "");
static_assert(std::is_same<decltype(&ReadICCardSerialNo), PFN_ReadICCardSerialNo>::value, "");
static_assert(std::is_same<decltype(&ReadICCard), PFN_ReadICCard>::value, "");
static_assert(std::is_same<decltype(&ReadICCardEx), PFN_ReadICCardEx>::value, "");
static_assert(std::is_same<decltype(&WriteAllICCard), PFN_WriteAllICCard>::value, "");
static_assert(std::is_same<decltype(&WriteICCardEx), PFN_WriteICCardEx>::value, "");
static_assert(std::is_same<decltype(&WriteCardManyGroupChecks), PFN_WriteCardManyGroupChecks>::value, "");
static_assert(std::is_same<decltype(&GetRecentErrCode), PFN_GetRecentErrCode>::value, "");
