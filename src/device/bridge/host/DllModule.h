// The maker's library inside the host: loaded by full path, each function found by its plain
// name, then by the decorated names a 32-bit __stdcall export may carry.
#pragma once

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

struct DllModule {
    HMODULE module = nullptr;
    std::string error;         // why loading failed (the system's words), empty on success
    std::string missing;       // the first function not found, empty when all were
    std::string missingImport; // a DLL the library imports that cannot be found, when that is why
};

// The first DLL that the library at `path` imports and that cannot be found; empty when all can
// (or the library cannot even be mapped).
std::string MissingImport(const std::wstring &path);

// Loads `path` (an absolute Windows path) and fills `slots[i]` with the address of `names[i]`,
// tried as "name", "_name@N" and "name@N" with N = argBytes[i]. Dependencies of the library are
// looked for beside it, never in the current folder first.
DllModule LoadDllModule(const std::wstring &path, const char *const *names, const int *argBytes, int count,
                        FARPROC *slots);
