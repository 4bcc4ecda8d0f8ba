// A device library with the maker's C interface that talks to its issuer over a COM port with the
// Win32 serial API, the way a vendor's library does: the port opened as \\.\COMn, its rate set
// with SetCommState, time-outs with SetCommTimeouts, the buffers purged before each request, one
// request frame written and one answer frame read back within a time-out (the frames of
// ../SerialFrame.h). Built for Windows only; under Wine the COM port is whatever the prefix maps
// it to, and the issuer emulator on a pseudo-terminal answers.
//
// The library settles nothing itself that the issuer keeps: calls it handles locally (the port's
// rate, the card time-out, the model it is told) are passed on as well, so that the issuer
// behind the line keeps the state the in-process simulator would.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>

#include "device/Tessaline.h"
#include "device/serial/SerialFrame.h"

#define TL_EXPORT extern "C" __declspec(dllexport)

namespace {

using deviceops::Op;

// Error codes of GetRecentErrCode that the library gives itself; the others come from the
// issuer's answers. They are the simulated issuer's numbers for the same causes.
constexpr int32_t kErrNotConnected = 1; // the handle is not an open port of this library
constexpr int32_t kErrNoAnswer = 3;     // nothing, or nothing that answers the request, came back

constexpr DWORD kAnswerMs = 1000;              // the issuer's answer to a request that needs no card
constexpr int32_t kDefaultCardTimeoutMs = 300; // the issuer's own until SetPortRWCardTimeOut
constexpr int32_t kMaxCardTimeoutMs = 120000;
constexpr DWORD kPollMs = 50; // one ReadFile's wait for the first byte

struct Port {
    HANDLE device = INVALID_HANDLE_VALUE;
    int32_t remote = 0; // the issuer's handle for this session
    int32_t cardTimeoutMs = kDefaultCardTimeoutMs;
};

std::map<int32_t, Port> &ports()
{
    static std::map<int32_t, Port> map;
    return map;
}

int32_t g_lastError = 0;

// The program closes a port with the system's CloseHandle, which this library never sees: a
// port whose handle no longer exists is forgotten at the next call.
void sweep()
{
    auto &map = ports();
    for (auto it = map.begin(); it != map.end();) {
        DWORD flags;
        if (GetHandleInformation(it->second.device, &flags))
            ++it;
        else
            it = map.erase(it);
    }
}

Port *portOf(int32_t h)
{
    sweep();
    auto it = ports().find(h);
    return it == ports().end() ? nullptr : &it->second;
}

bool setRate(HANDLE device, int32_t baud)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(device, &dcb))
        return false;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // No modem lines are driven or watched: a pseudo-terminal has none, and the issuer needs none.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    return SetCommState(device, &dcb) != 0;
}

bool writeAll(HANDLE device, const serial::Bytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        if (!WriteFile(device, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr))
            return false;
        if (put == 0)
            return false;
        done += put;
    }
    return true;
}

// One exchange: the request written, the answer to the same operation read within waitMs. A
// frame for another operation (a late answer to an earlier request) is passed over.
bool exchange(HANDLE device, Op op, const serial::Bytes &request, DWORD waitMs, serial::Bytes &answer)
{
    PurgeComm(device, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    if (!writeAll(device, serial::Frame(request)))
        return false;
    serial::FrameReader reader;
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (;;) {
        while (std::optional<serial::Bytes> body = reader.next()) {
            const std::optional<uint8_t> answered = serial::AnswerOp(*body);
            if (answered && (*answered == static_cast<uint8_t>(op) || *answered == serial::kRefused)) {
                answer = std::move(*body);
                return true;
            }
        }
        if (GetTickCount64() >= deadline)
            return false;
        uint8_t chunk[512];
        DWORD got = 0;
        // Exactly what the frame still needs: a read returns once it is there, or after kPollMs
        // (Wine waits out the whole time-out for a read that asks for more than comes).
        const DWORD want = static_cast<DWORD>(std::min(reader.wanted(), sizeof chunk));
        if (!ReadFile(device, chunk, want, &got, nullptr))
            return false; // the line is gone (a pulled cable): no use waiting
        reader.feed(chunk, got);
    }
}

// A call that reaches the card waits, inside the issuer, for a card up to the card time-out.
DWORD waitFor(bool reachesCard, const Port &port)
{
    return reachesCard ? kAnswerMs + static_cast<DWORD>(port.cardTimeoutMs) : kAnswerMs;
}

// Sends the call and reads its outputs back through the slots; the C function's result, or 0
// (a failure for every function that has one) when the issuer did not answer.
int32_t call(HANDLE device, DWORD waitMs, Op op, const void *const *slots)
{
    try {
        serial::Bytes answer;
        if (!exchange(device, op, serial::RequestBody(op, slots), waitMs, answer)) {
            g_lastError = kErrNoAnswer;
            return 0;
        }
        const serial::Answer a = serial::DecodeAnswer(op, slots, answer);
        g_lastError = a.lastError;
        return a.result;
    } catch (const wire::BridgeError &) {
        // An argument over its bound, a refusal or an answer that does not fit the call.
        g_lastError = kErrNoAnswer;
        return 0;
    }
}

template <class Slots> int32_t forward(int32_t &h, Op op, const Slots &slots, bool reachesCard = false)
{
    Port *port = portOf(h);
    if (!port) {
        g_lastError = kErrNotConnected;
        return 0;
    }
    const int32_t local = h;
    h = port->remote; // the issuer knows its own handle, not this process's
    const int32_t result = call(port->device, waitFor(reachesCard, *port), op, slots);
    h = local;
    return result;
}

int32_t exportedBool(int32_t v)
{
    return v & 0xFF ? 1 : 0;
}
void exportedVoid(int32_t) {}

} // namespace

TL_EXPORT int32_t TL_CALL OpenCommPort(int32_t port, int32_t baud)
{
    sweep();
    g_lastError = 0;
    const std::string name = "\\\\.\\COM" + std::to_string(port);
    HANDLE device = port > 0
                        ? CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                        : INVALID_HANDLE_VALUE;
    if (device == INVALID_HANDLE_VALUE) {
        g_lastError = 2; // the issuer's "no issuer on that port"
        return -1;
    }
    // A read returns once it has the bytes it asked for, or after kPollMs with what came;
    // writes wait for as long as the request takes at the slowest rate.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kPollMs;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 1000;
    SetupComm(device, 4096, 4096);
    if (!setRate(device, baud) || !SetCommTimeouts(device, &timeouts)) {
        CloseHandle(device);
        g_lastError = 2;
        return -1;
    }
    PurgeComm(device, PURGE_RXCLEAR | PURGE_TXCLEAR);
    const void *slots[] = {&port, &baud};
    const int32_t remote = call(device, kAnswerMs, Op::OpenCommPort, slots);
    const int32_t h = static_cast<int32_t>(reinterpret_cast<intptr_t>(device));
    if (remote == -1 || remote == 0 || h == -1 || h == 0) {
        if (remote == 0 && g_lastError == kErrNoAnswer)
            g_lastError = 2; // nothing answers on this port
        CloseHandle(device);
        return -1;
    }
    Port entry;
    entry.device = device;
    entry.remote = remote;
    ports()[h] = entry;
    return h;
}

TL_EXPORT int32_t TL_CALL DisConnectClock(int32_t h)
{
    const void *slots[] = {&h};
    const int32_t r = forward(h, Op::DisConnectClock, slots);
    // The library gives the port up itself; the program never closes it after this call.
    if (Port *port = portOf(h)) {
        CloseHandle(port->device);
        ports().erase(h);
    }
    return exportedBool(r);
}

TL_EXPORT void TL_CALL SetPortPara(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3)
{
    if (Port *port = portOf(h))
        setRate(port->device, baud);
    const void *slots[] = {&h, &baud, &p1, &p2, &p3};
    forward(h, Op::SetPortPara, slots);
}

TL_EXPORT int32_t TL_CALL SetClockBaudRate(int32_t h, int32_t baud)
{
    const void *slots[] = {&h, &baud};
    const int32_t r = exportedBool(forward(h, Op::SetClockBaudRate, slots));
    // The issuer answered at the old rate and now listens at the new one.
    if (r)
        if (Port *port = portOf(h))
            setRate(port->device, baud);
    return r;
}

TL_EXPORT void TL_CALL SetPortRWCardTimeOut(int32_t h, int32_t milliseconds)
{
    if (Port *port = portOf(h))
        port->cardTimeoutMs = milliseconds < 0                   ? 0
                              : milliseconds > kMaxCardTimeoutMs ? kMaxCardTimeoutMs
                                                                 : milliseconds;
    const void *slots[] = {&h, &milliseconds};
    forward(h, Op::SetPortRWCardTimeOut, slots);
}

TL_EXPORT int32_t TL_CALL GetRecentErrCode()
{
    return g_lastError;
}

#define TL_UNPAREN(...) __VA_ARGS__
#define TL_REACHES_CARD_Card true
#define TL_REACHES_CARD_Link false
#define TL_REACHES_CARD_Library false
#define TL_REACHES_CARD_None false
#define TL_SKIP_OpenCommPort
#define TL_SKIP_DisConnectClock
#define TL_SKIP_SetPortPara
#define TL_SKIP_SetClockBaudRate
#define TL_SKIP_SetPortRWCardTimeOut
#define TL_SKIP_GetRecentErrCode
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    TL_EXPORT cret TL_CALL name params                                                                                 \
    {                                                                                                                  \
        const void *list[] = {TL_UNPAREN slots};                                                                       \
        return exported##kind(forward(h, Op::name, list, TL_REACHES_CARD_##reach));                                    \
    }
#include "device/DeviceOps.inc"
#undef TL_SKIP_OpenCommPort
#undef TL_SKIP_DisConnectClock
#undef TL_SKIP_SetPortPara
#undef TL_SKIP_SetClockBaudRate
#undef TL_SKIP_SetPortRWCardTimeOut
#undef TL_SKIP_GetRecentErrCode

// Every export must keep the exact type the loader casts it to.
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    static_assert(std::is_same<decltype(&name), PFN_##name>::value, #name);
#include "device/DeviceOps.inc"
