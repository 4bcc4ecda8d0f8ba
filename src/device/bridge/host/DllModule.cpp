/*
 * Loads a library and resolves its functions into the caller's array; failure is told in the
 * returned struct, and the slots stay untouched if loading itself fails.
 */
#include "DllModule.h"

#include <cstdio>

namespace {

std::string systemMessage(DWORD code)
{
    char *buf = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own buffer in buf, hence the cast
    // and the LocalFree below.
    const DWORD len = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char *>(&buf), 0, nullptr);
    std::string text = len ? std::string(buf, len) : std::string();
    if (buf)
        LocalFree(buf);
    // Trimmed so the number can follow on the same line, as in "Access is denied (error 5)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return text.empty() ? std::string(number) : text + " (" + number + ")";
}

} // namespace

DllModule LoadDllModule(const std::wstring &path, const char *const *names, const int *argBytes, int count,
                        FARPROC *slots)
{
    DllModule result;
    // No message box for a missing dependency: there is nobody to answer it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    result.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!result.module) {
        result.error = systemMessage(GetLastError());
        return result;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = names[i];
        const std::string bytes = std::to_string(argBytes[i]);
        FARPROC f = GetProcAddress(result.module, name.c_str());
        // For "Foo" with 8 argument bytes this tries "_Foo@8", then "Foo@8".
        if (!f)
            f = GetProcAddress(result.module, ("_" + name + "@" + bytes).c_str());
        if (!f)
            f = GetProcAddress(result.module, (name + "@" + bytes).c_str());
        slots[i] = f;
        // The loop goes on after a miss, so every slot is written, with null for a function not
        // found.
        if (!f && result.missing.empty())
            result.missing = name;
    }
    return result;
}
