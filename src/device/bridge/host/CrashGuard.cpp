#include "CrashGuard.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

CrashReporter g_reporter = nullptr;
volatile LONG g_reported = 0;

LONG WINAPI lastChance(EXCEPTION_POINTERS *info)
{
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    // Only the first fault is reported; a fault while reporting ends the host at once.
    if (InterlockedExchange(&g_reported, 1) == 0 && g_reporter)
        g_reporter(static_cast<uint32_t>(code));
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void InstallCrashGuard(CrashReporter reporter)
{
    g_reporter = reporter;
    // The flags go together: loading the library must not drop the one for faults.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(lastChance);
}

void RenewCrashGuard()
{
    SetUnhandledExceptionFilter(lastChance);
}
