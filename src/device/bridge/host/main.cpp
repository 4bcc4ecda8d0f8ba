// tl310-dllhost: runs the maker's Windows library for the program, which talks to it over this
// process's standard input and output (frames of device/bridge/WireFormat.h). One hello each
// way first; then one call, one answer, until the program closes the pipe. A structured
// exception in the library, or a write past one of its output buffers, is answered with an error
// frame, and the host ends.
//
// The library was written for a Windows GUI program: it may print, make hidden windows and
// timers, or show its own message box. So the wire is kept away from anything the library can
// reach, the thread's messages are pumped between calls, and the program hears when the library
// waits for the operator.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>

#include "CrashGuard.h"
#include "DllModule.h"
#include "device/Tessaline.h"
#include "device/bridge/HostDispatch.h"
#include "device/bridge/WireFormat.h"

namespace {

// Exit codes: 2 the wire failed or the hello was refused; 4 the program went away during a call.
constexpr UINT kExitParentGone = 4;
constexpr DWORD kWindowPollMs = 200;
constexpr LONGLONG kSpinMicroseconds = 300;

HANDLE g_in = INVALID_HANDLE_VALUE;  // the wire, private to the host
HANDLE g_out = INVALID_HANDLE_VALUE; // the wire, private to the host
// One writer at a time: the main thread's answers, the watcher's notices, the crash report.
CRITICAL_SECTION g_writeLock;
// The operation being run, for the crash report.
volatile int g_currentOp = 0;
// Set while the library runs (loading included): the end of the input then ends the host at once.
volatile LONG g_inCall = 0;
bool g_windowShown = false; // the last notice sent in this call (under g_writeLock)
DWORD g_mainThread = 0;     // the thread that runs the library

// The window functions, taken from user32 only once the library has loaded it: a library that
// never does has no windows, timers or boxes, and a host that imported user32 itself would start
// slower and attach to Wine's desktop for nothing.
struct User32 {
    BOOL(WINAPI *IsGUIThread)(BOOL);
    DWORD(WINAPI *MsgWaitForMultipleObjectsEx)(DWORD, const HANDLE *, DWORD, DWORD, DWORD);
    BOOL(WINAPI *PeekMessageW)(MSG *, HWND, UINT, UINT, UINT);
    BOOL(WINAPI *TranslateMessage)(const MSG *);
    LRESULT(WINAPI *DispatchMessageW)(const MSG *);
    BOOL(WINAPI *GetGUIThreadInfo)(DWORD, GUITHREADINFO *);
    BOOL(WINAPI *EnumWindows)(WNDENUMPROC, LPARAM);
    DWORD(WINAPI *GetWindowThreadProcessId)(HWND, DWORD *);
    BOOL(WINAPI *IsWindowVisible)(HWND);
};
User32 g_user32Table;
User32 *volatile g_user32 = nullptr;

template <class F> bool resolve(HMODULE module, const char *name, F *f)
{
    *f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return *f != nullptr;
}

// The window functions once user32 is in the process; null before. Filling the table twice at
// once fills it with the same addresses.
const User32 *user32()
{
    if (g_user32)
        return g_user32;
    const HMODULE m = GetModuleHandleW(L"user32.dll");
    if (!m)
        return nullptr;
    User32 &u = g_user32Table;
    if (!resolve(m, "IsGUIThread", &u.IsGUIThread) ||
        !resolve(m, "MsgWaitForMultipleObjectsEx", &u.MsgWaitForMultipleObjectsEx) ||
        !resolve(m, "PeekMessageW", &u.PeekMessageW) || !resolve(m, "TranslateMessage", &u.TranslateMessage) ||
        !resolve(m, "DispatchMessageW", &u.DispatchMessageW) || !resolve(m, "GetGUIThreadInfo", &u.GetGUIThreadInfo) ||
        !resolve(m, "EnumWindows", &u.EnumWindows) ||
        !resolve(m, "GetWindowThreadProcessId", &u.GetWindowThreadProcessId) ||
        !resolve(m, "IsWindowVisible", &u.IsWindowVisible))
        return nullptr;
    InterlockedExchangePointer(reinterpret_cast<void *volatile *>(&g_user32), &u);
    return &u;
}

// A flag one thread raises for another, with an event only when the other is asleep: a thread
// switch through the Wine server costs more than the whole round trip of a call.
struct Signal {
    volatile LONG raised = 0;
    volatile LONG sleeping = 0;
    HANDLE event = nullptr;

    void raise()
    {
        InterlockedExchange(&raised, 1);
        if (InterlockedCompareExchange(&sleeping, 0, 0))
            SetEvent(event);
    }
    bool isRaised() { return InterlockedCompareExchange(&raised, 0, 0) != 0; }
    // Lowers the flag if it was raised.
    bool take() { return InterlockedExchange(&raised, 0) != 0; }
};

// The reader thread's hand-over: one frame at a time, swapped, never copied.
Signal g_frameReady; // raised by the reader: g_frame holds a frame, or g_inputEnded
Signal g_slotFree;   // raised by the main thread once it took the frame
wire::Bytes g_frame;
bool g_inputEnded = false;

// What has arrived on the pipe and is not taken yet. The program writes a frame in one go, so
// one read usually brings all of it: header and body need not cost a read each.
char g_inBuffer[64 * 1024];
size_t g_inStart = 0, g_inEnd = 0;

bool readExact(void *data, size_t size)
{
    char *p = static_cast<char *>(data);
    while (size > 0) {
        if (g_inStart == g_inEnd) {
            DWORD got = 0;
            if (!ReadFile(g_in, g_inBuffer, sizeof g_inBuffer, &got, nullptr) || got == 0)
                return false;
            g_inStart = 0;
            g_inEnd = got;
        }
        const size_t n = std::min(size, g_inEnd - g_inStart);
        std::memcpy(p, g_inBuffer + g_inStart, n);
        g_inStart += n;
        p += n;
        size -= n;
    }
    return true;
}

bool writeRaw(const uint8_t *p, size_t size)
{
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(g_out, p, static_cast<DWORD>(size), &put, nullptr) || put == 0)
            return false;
        p += put;
        size -= put;
    }
    return true;
}

// One whole frame; false when the pipe ended or the header is not one of ours.
bool readFrame(wire::Bytes *frame)
{
    frame->assign(wire::kHeaderSize, 0);
    if (!readExact(frame->data(), wire::kHeaderSize))
        return false;
    const auto header = wire::ParseHeader(frame->data());
    if (!header)
        return false;
    frame->resize(wire::kHeaderSize + header->bodyLength);
    return readExact(frame->data() + wire::kHeaderSize, header->bodyLength);
}

// Owns the wire's input. The program closing it while the library runs means the program is
// gone (killed, crashed): nobody will read the answer, and the library may hold the serial port
// for as long as it hangs, so the host ends at once.
DWORD WINAPI readerThread(void *)
{
    wire::Bytes frame;
    for (;;) {
        const bool ok = readFrame(&frame);
        if (!ok && g_inCall)
            TerminateProcess(GetCurrentProcess(), kExitParentGone);
        // The program sends a call only after the last answer: the slot is free but for a
        // program that breaks the protocol.
        while (!g_slotFree.take()) {
            InterlockedExchange(&g_slotFree.sleeping, 1);
            if (!g_slotFree.isRaised())
                WaitForSingleObject(g_slotFree.event, INFINITE);
            InterlockedExchange(&g_slotFree.sleeping, 0);
        }
        g_frame.swap(frame);
        g_inputEnded = !ok;
        g_frameReady.raise();
        if (!ok)
            return 0;
    }
}

void pumpMessages(const User32 &u)
{
    MSG msg;
    while (u.PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        u.TranslateMessage(&msg);
        u.DispatchMessageW(&msg);
    }
}

// The next frame from the reader; false when the input ended. Meanwhile the thread's messages
// are delivered, as a Windows program's message loop would: the library's hidden windows and
// timers live on this thread. The frame's work counts as running before the reader reads on.
bool nextFrame(wire::Bytes *frame)
{
    // The next call usually follows the answer after no more than the program's own turn (its
    // record of the call, its window): a spin as long as the program's own wait for an answer
    // saves the event's round trip through the Wine server and the wake-ups it takes (40-60 us
    // on an idle machine), and delays no message noticeably.
    LARGE_INTEGER start, now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG spin = frequency.QuadPart / (1000000 / kSpinMicroseconds);
    bool ready = g_frameReady.take();
    while (!ready) {
        YieldProcessor();
        ready = g_frameReady.take();
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart > spin)
            break;
    }
    // Only a thread the library made a GUI thread (a window, a timer) has messages. Asking for
    // them on any other would attach the host to a desktop: Wine would start its desktop process
    // for every host.
    // Looked for after the library loaded, and by the watcher during calls (the library may load
    // it later): asking Wine for a DLL that is not loaded costs a search of the disk.
    const User32 *u = g_user32;
    const bool gui = u && u->IsGUIThread(FALSE);
    while (!ready) {
        InterlockedExchange(&g_frameReady.sleeping, 1);
        if (!(ready = g_frameReady.take())) {
            const DWORD r =
                gui ? u->MsgWaitForMultipleObjectsEx(1, &g_frameReady.event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                    : WaitForSingleObject(g_frameReady.event, INFINITE);
            if (gui && r == WAIT_OBJECT_0 + 1)
                pumpMessages(*u);
            else if (r != WAIT_OBJECT_0)
                return false;
            ready = g_frameReady.take();
        }
        InterlockedExchange(&g_frameReady.sleeping, 0);
    }
    if (g_inputEnded)
        return false;
    InterlockedExchange(&g_inCall, 1);
    frame->swap(g_frame);
    g_slotFree.raise();
    return true;
}

// The answer ends the call: no notice may follow it.
bool answer(const wire::Bytes &frame)
{
    EnterCriticalSection(&g_writeLock);
    InterlockedExchange(&g_inCall, 0);
    g_windowShown = false;
    const bool ok = writeRaw(frame.data(), frame.size());
    LeaveCriticalSection(&g_writeLock);
    return ok;
}

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM found)
{
    DWORD pid = 0;
    const User32 &u = g_user32Table;
    u.GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId() && u.IsWindowVisible(window)) {
        *reinterpret_cast<bool *>(found) = true;
        return FALSE;
    }
    return TRUE;
}

// While a call runs, tells the program whether the library shows a window (its own message box,
// waiting for the operator), so that the program's time-out does not end the call under the
// operator's eyes.
DWORD WINAPI windowWatcher(void *)
{
    for (;;) {
        Sleep(kWindowPollMs);
        const User32 *u = g_inCall ? user32() : nullptr;
        if (!u)
            continue;
        // A thread without a message queue shows no window; looking for windows at all would
        // attach this thread to a desktop.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!u->GetGUIThreadInfo(g_mainThread, &info))
            continue;
        bool shown = false;
        u->EnumWindows(findVisibleWindow, reinterpret_cast<LPARAM>(&shown));
        EnterCriticalSection(&g_writeLock);
        if (g_inCall && shown != g_windowShown) {
            g_windowShown = shown;
            const wire::Bytes notice = wire::EncodeNotice(shown ? wire::NoticeWindowShown : wire::NoticeWindowGone);
            writeRaw(notice.data(), notice.size());
        }
        LeaveCriticalSection(&g_writeLock);
    }
}

// The crash report, built without the heap (the heap may be what failed): a static frame.
uint8_t g_crashFrame[wire::kHeaderSize + 6 + 160];

void reportCrash(uint32_t code)
{
    const int op = g_currentOp;
    const char *name = op >= 1 && op <= deviceops::kOpCount ? deviceops::kOps[op - 1].name : "?";
    char *text = reinterpret_cast<char *>(g_crashFrame + wire::kHeaderSize + 6);
    size_t n = 0;
    auto put = [&](const char *s) {
        while (*s && n < 120)
            text[n++] = *s++;
    };
    put(name);
    put(" raised exception 0x");
    for (int shift = 28; shift >= 0; shift -= 4)
        text[n++] = "0123456789ABCDEF"[(code >> shift) & 0xF];
    const size_t body = 6 + n;
    uint8_t *f = g_crashFrame;
    for (int i = 0; i < 4; ++i)
        f[i] = static_cast<uint8_t>(body >> (8 * i));
    f[4] = static_cast<uint8_t>(wire::FrameType::Error);
    for (int i = 0; i < 4; ++i)
        f[5 + i] = static_cast<uint8_t>(wire::ErrCrashed >> (8 * i));
    f[9] = static_cast<uint8_t>(n);
    f[10] = static_cast<uint8_t>(n >> 8);
    // A notice being written must not be cut into; a writer that is itself what faulted is not
    // waited for long.
    bool locked = false;
    for (int i = 0; i < 100 && !locked; ++i) {
        locked = TryEnterCriticalSection(&g_writeLock);
        if (!locked)
            Sleep(10);
    }
    writeRaw(g_crashFrame, wire::kHeaderSize + body);
}

void closePortHandle(int32_t h)
{
    // The library's handle is a Windows handle in this process; the program only holds its number.
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)));
}

HANDLE duplicate(HANDLE h)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

// The wire becomes the host's own, out of the library's reach: the host keeps private copies of
// its standard input and output, and the standard handles and the C runtime's descriptors 0, 1
// and 2 (which a library using this runtime shares) are pointed elsewhere: input at NUL, output
// and error at the host's standard error, the program's log of the host. A library with a C
// runtime of its own takes the standard handles when it loads, so this comes first.
bool takeTheWire()
{
    g_in = duplicate(GetStdHandle(STD_INPUT_HANDLE));
    g_out = duplicate(GetStdHandle(STD_OUTPUT_HANDLE));
    if (g_in == INVALID_HANDLE_VALUE || g_out == INVALID_HANDLE_VALUE)
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const int nul = _open("NUL", _O_RDWR | _O_BINARY);
    int log = -1;
    const HANDLE err = duplicate(GetStdHandle(STD_ERROR_HANDLE));
    if (err != INVALID_HANDLE_VALUE)
        log = _open_osfhandle(reinterpret_cast<intptr_t>(err), _O_WRONLY | _O_BINARY);
    if (log < 0)
        log = nul;
    if (nul < 0 || log < 0 || _dup2(nul, 0) != 0 || _dup2(log, 1) != 0 || _dup2(log, 2) != 0)
        return false;
    if (log != nul)
        _close(log);
    _close(nul);
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd)
        SetStdHandle(which[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    return true;
}

int refuse(uint32_t code, const std::string &message)
{
    answer(wire::EncodeError(code, message));
    return 2;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    InitializeCriticalSection(&g_writeLock);
    g_mainThread = GetCurrentThreadId();
    if (!takeTheWire())
        return 2;
    InstallCrashGuard(reportCrash);
    g_frameReady.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_slotFree.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_slotFree.raised = 1;
    if (!g_frameReady.event || !g_slotFree.event || !CreateThread(nullptr, 0, readerThread, nullptr, 0, nullptr) ||
        !CreateThread(nullptr, 0, windowWatcher, nullptr, 0, nullptr))
        return 2;

    wire::Bytes frame;
    if (!nextFrame(&frame))
        return 2;
    const auto hello = wire::DecodeHello(frame.data(), frame.size());
    const wire::Hello own{wire::kVersion, wire::kTableFingerprint};
    if (!hello || !wire::SameBuild(*hello))
        return refuse(wire::ErrVersion, wire::VersionMismatch(own, hello ? *hello : wire::Hello{}));
    if (argc != 2)
        return refuse(wire::ErrMissing, "usage: tl310-dllhost <full path of the library>");

    const char *names[deviceops::kLibraryOps];
    int argBytes[deviceops::kLibraryOps];
    for (int i = 0; i < deviceops::kLibraryOps; ++i) {
        names[i] = deviceops::kOps[i].name;
        argBytes[i] = deviceops::kOps[i].stackBytes;
    }
    FARPROC slots[deviceops::kLibraryOps] = {};
    const DllModule dll = LoadDllModule(argv[1], names, argBytes, deviceops::kLibraryOps, slots);
    RenewCrashGuard();
    user32();
    if (!dll.module) {
        std::string why = "the library cannot be loaded: " + dll.error;
        if (!dll.missingImport.empty())
            why += "; it needs " + dll.missingImport + ", which cannot be loaded";
        return refuse(wire::ErrLoad, why);
    }
    // A missing function is named at once, in answer to the hello: the program reports it before
    // any call instead of failing half-way through a connect.
    if (!dll.missing.empty())
        return refuse(wire::ErrMissing, "the library lacks " + dll.missing);
    HostFunctions functions;
    static_assert(sizeof(DeviceFunctions) == sizeof(slots), "one pointer per library function");
    std::memcpy(&functions.library, slots, sizeof slots);
    functions.closeHandle = closePortHandle;
    if (!answer(wire::EncodeHello()))
        return 2;

    while (nextFrame(&frame)) {
        std::string why;
        auto call = wire::DecodeCall(frame.data(), frame.size(), &why);
        if (!call)
            return refuse(wire::ErrBadFrame, why);
        g_currentOp = static_cast<int>(call->op);
        const wire::Bytes result = wire::Dispatch(*call, functions);
        g_currentOp = 0;
        RenewCrashGuard();
        if (!answer(result))
            return 2;
        // Past its buffer the library may have damaged the heap: nothing more runs here.
        if (const auto error = wire::DecodeError(result.data(), result.size()))
            if (error->code == wire::ErrOverrun)
                return 2;
    }
    return 0;
}
