// The simulator as a Windows library that misbehaves the way a library written for a Windows GUI
// program may. Its card reads (ReadICCard, ReadICCardEx) come from here; every other function is
// the simulator's own, so a window connects, writes and reads sectors as usual. One fault a
// build, chosen by TL310_FAULT_<name>:
//   CRASH    the card reads raise an access violation
//   HANG     the card reads never return
//   PRINT    prints on its standard output and error when it loads and in the card reads
//   OVERRUN  ReadICCard writes 120 bytes into the 50-byte card number
//   EXIT     ReadICCard calls exit(7)
//   FILTER   installs its own exception filter when it loads and in ReadICCardEx; ReadICCard
//            then raises an access violation
//   SLOW     takes seconds to load
//   ABSENT   imports a function from tl310-absent.dll, which does not exist
//   TIMER    ReadICCardEx makes a hidden window with a timer, and a thread timer; ReadICCard
//            answers in money and times how many ticks each has had
//   BOX      ReadICCard shows a message box and waits for it; a thread of the library presses
//            its button 8 seconds after it appears. money: what MessageBoxA returned
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <windows.h>

#include "device/Tessaline.h"

// The arguments are ignored on purpose: only the misbehaviour matters.
#pragma GCC diagnostic ignored "-Wunused-parameter"

#if defined(TL310_FAULT_ABSENT)
extern "C" __declspec(dllimport) int32_t AbsentFunction();
#endif

namespace {

#if defined(TL310_FAULT_FILTER)
LONG WINAPI libraryFilter(EXCEPTION_POINTERS *)
{
    ExitProcess(9);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

#if defined(TL310_FAULT_PRINT)
void printEverywhere(const char *when)
{
    std::printf("opening COM1 in %s\n", when);
    std::fflush(stdout);
    std::fprintf(stderr, "the library's standard error in %s\n", when);
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const char text[] = "written to a standard handle\n";
        DWORD put = 0;
        WriteFile(GetStdHandle(which), text, sizeof text - 1, &put, nullptr);
    }
}
#endif

#if defined(TL310_FAULT_TIMER)
volatile LONG g_windowTicks = 0;
volatile LONG g_threadTicks = 0;

LRESULT CALLBACK timerWindow(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_TIMER)
        InterlockedIncrement(&g_windowTicks);
    return DefWindowProcA(window, message, w, l);
}

void CALLBACK threadTimer(HWND, UINT, UINT_PTR, DWORD)
{
    InterlockedIncrement(&g_threadTicks);
}

void startTimers()
{
    WNDCLASSA c = {};
    c.lpfnWndProc = timerWindow;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "TessalineTimer";
    RegisterClassA(&c);
    const HWND window =
        CreateWindowExA(0, c.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, c.hInstance, nullptr);
    SetTimer(window, 1, 20, nullptr);
    SetTimer(nullptr, 0, 20, threadTimer);
}
#endif

#if defined(TL310_FAULT_BOX)
const char kBoxTitle[] = "Tessaline";

DWORD WINAPI pressWhenShown(void *)
{
    HWND box = nullptr;
    while (!(box = FindWindowA(nullptr, kBoxTitle)) || !IsWindowVisible(box))
        Sleep(50);
    Sleep(8000);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}
#endif

[[maybe_unused]] int32_t misbehave()
{
#if defined(TL310_FAULT_CRASH) || defined(TL310_FAULT_FILTER)
    volatile int *nowhere = nullptr;
    *nowhere = 1;
#elif defined(TL310_FAULT_HANG)
    for (;;)
        Sleep(INFINITE);
#endif
    return 0;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
#if defined(TL310_FAULT_PRINT)
    printEverywhere("DllMain");
#elif defined(TL310_FAULT_FILTER)
    SetUnhandledExceptionFilter(libraryFilter);
#elif defined(TL310_FAULT_SLOW)
    Sleep(3000);
#endif
    return TRUE;
}

extern "C" __declspec(dllexport) int32_t TL_CALL
    ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style)
{
#if defined(TL310_FAULT_PRINT)
    printEverywhere("ReadICCard");
    std::strcpy(cardNo, "printed");
    return 1;
#elif defined(TL310_FAULT_OVERRUN)
    std::memset(cardNo, '9', 120);
    return 1;
#elif defined(TL310_FAULT_EXIT)
    std::exit(7);
#elif defined(TL310_FAULT_SLOW)
    std::strcpy(cardNo, "slow");
    return 1;
#elif defined(TL310_FAULT_ABSENT)
    return AbsentFunction();
#elif defined(TL310_FAULT_TIMER)
    *money = g_windowTicks;
    *times = g_threadTicks;
    return 1;
#elif defined(TL310_FAULT_BOX)
    CloseHandle(CreateThread(nullptr, 0, pressWhenShown, nullptr, 0, nullptr));
    *money = MessageBoxA(nullptr, "COM1 cannot be opened", kBoxTitle, MB_OK);
    return 1;
#else
    return misbehave();
#endif
}

extern "C" __declspec(dllexport) int32_t TL_CALL
    ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times, int32_t *r1,
                 int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos, int32_t *groupId,
                 int32_t *style)
{
#if defined(TL310_FAULT_PRINT)
    printEverywhere("ReadICCardEx");
    return 1;
#elif defined(TL310_FAULT_FILTER)
    SetUnhandledExceptionFilter(libraryFilter);
    return 1;
#elif defined(TL310_FAULT_TIMER)
    startTimers();
    return 1;
#elif defined(TL310_FAULT_CRASH) || defined(TL310_FAULT_HANG)
    return misbehave();
#else
    return 0;
#endif
}

static_assert(std::is_same<decltype(&ReadICCard), PFN_ReadICCard>::value, "ReadICCard");
static_assert(std::is_same<decltype(&ReadICCardEx), PFN_ReadICCardEx>::value, "ReadICCardEx");
