/*
 * Finds the maker's library, loads it and forwards device operations to the C functions it
 * exports. A path from ChooseVendorLibraryPath goes to LoadVendorLibrary, which resolves the
 * functions of the operation table before it builds a VendorLibrary, so no object is made with a
 * function missing. The object owns the loaded module: its function pointers are good only until
 * the destructor unloads it.
 */
#include "device/VendorLibrary.h"

#include "device/CResult.h"

#include <cstdlib>
#include <utility>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// The first call, with no output buffer, only measures; the second fills a string of exactly that
// length. The API rejects a length of zero, hence the early return.
std::wstring widen(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring &w)
{
    if (w.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Must run straight after the failing call, since another Windows call may replace the thread's
// last error.
std::string lastErrorText()
{
    DWORD code = GetLastError();
    wchar_t *buf = nullptr;
    DWORD len =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
    std::wstring text = len ? std::wstring(buf, len) : std::wstring();
    if (buf)
        LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    std::string result = narrow(text);
    if (result.empty())
        result = "error " + std::to_string(code);
    return result;
}

// C:\lib and \\server\share pass; C:lib and \lib fail, because they depend on the current folder
// or drive.
bool isAbsolute(const std::string &p)
{
    if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
        (p[2] == '\\' || p[2] == '/'))
        return true;
    return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

// A folder counts as existing too, so its path goes on to the loader and ends as Failed, not as
// NotPresent.
bool fileExists(const std::string &p)
{
    return GetFileAttributesW(widen(p).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string environmentPath()
{
    const wchar_t *v = _wgetenv(L"TL310_DEVICE_LIBRARY");
    return v ? narrow(v) : std::string();
}

const char kSeparator = '\\';

#else

bool isAbsolute(const std::string &p)
{
    return !p.empty() && p[0] == '/';
}

bool fileExists(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string environmentPath()
{
    const char *v = std::getenv(kVendorLibraryEnv);
    return v ? std::string(v) : std::string();
}

const char kSeparator = '/';

#endif

} // namespace

// Entry i belongs to the operation whose Op value is i + 1; the symbol lookup and the filling of
// DeviceFunctions rely on that order.
const char *const VendorLibrary::kFunctionNames[deviceops::kLibraryOps] = {
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg) #name,
#include "device/DeviceOps.inc"
};

VendorLibraryLocation ChooseVendorLibraryPath(const std::string &programDir)
{
    std::string fromEnv = environmentPath();
    if (!fromEnv.empty())
        return {fromEnv, true};
    // With an empty programDir the result is the bare file name, which LoadVendorLibrary refuses
    // as no full path.
    std::string path = programDir;
    if (!path.empty() && path.back() != '/' && path.back() != kSeparator)
        path += kSeparator;
    path += kVendorLibraryFile;
    return {path, false};
}

namespace {

using AnyFunction = void (*)();

#ifdef _WIN32
// Tries the plain name first. A 32-bit build then tries the stdcall forms, whose number is the
// operation's argument bytes on the stack: for a function Foo taking 8 bytes, _Foo@8 and then
// Foo@8. Null when none is exported.
AnyFunction findSymbol(void *module, int index)
{
    HMODULE m = static_cast<HMODULE>(module);
    const char *name = VendorLibrary::kFunctionNames[index];
    FARPROC p = GetProcAddress(m, name);
#ifndef _WIN64
    // Microsoft's tools decorate as _Name@N, the GNU ones as Name@N.
    const std::string suffix = "@" + std::to_string(deviceops::kOps[index].stackBytes);
    if (!p)
        p = GetProcAddress(m, ("_" + std::string(name) + suffix).c_str());
    if (!p)
        p = GetProcAddress(m, (name + suffix).c_str());
#endif
    return reinterpret_cast<AnyFunction>(p);
}
#else
AnyFunction findSymbol(void *module, int index)
{
    return reinterpret_cast<AnyFunction>(dlsym(module, VendorLibrary::kFunctionNames[index]));
}
#endif

void closeModule(void *module)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Fn is deduced from the slot, so the untyped pointer takes the exact signature and calling
// convention of its field.
template <class Fn> void assign(Fn &slot, AnyFunction f)
{
    slot = reinterpret_cast<Fn>(f);
}

} // namespace

VendorLoadResult LoadVendorLibrary(const std::string &path)
{
    VendorLoadResult result;
    result.path = path;
    if (path.empty())
        return result;
    if (!isAbsolute(path)) {
        result.status = VendorLoadResult::Status::Failed;
        result.message = "Device library path is not a full path: " + path;
        return result;
    }
    if (!fileExists(path))
        return result;

#ifdef _WIN32
    // With this flag the search for the library's own dependencies starts in its folder rather
    // than the program's.
    void *module = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        result.systemError = lastErrorText();
#else
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *e = dlerror();
        result.systemError = e ? e : "unknown error";
    }
#endif
    if (!module) {
        result.status = VendorLoadResult::Status::Failed;
        result.message = "Cannot load device library " + path + ": " + result.systemError;
        return result;
    }

    AnyFunction found[deviceops::kLibraryOps];
    for (int i = 0; i < deviceops::kLibraryOps; ++i) {
        found[i] = findSymbol(module, i);
        if (!found[i]) {
#ifdef _WIN32
            // The error text is taken before closeModule, which may overwrite it.
            result.systemError = lastErrorText();
#else
            const char *e = dlerror();
            result.systemError = e ? e : "";
#endif
            // No VendorLibrary owns the module yet, so it is released by hand.
            closeModule(module);
            result.status = VendorLoadResult::Status::Failed;
            result.missingFunction = VendorLibrary::kFunctionNames[i];
            result.message = "Device library " + path + " lacks the function " + result.missingFunction;
            return result;
        }
    }

    // Op values start at 1 and the found array at 0, hence the minus one below.
    DeviceFunctions fn{};
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    assign(fn.name, found[static_cast<int>(deviceops::Op::name) - 1]);
#include "device/DeviceOps.inc"

    result.status = VendorLoadResult::Status::Loaded;
    // std::make_unique cannot reach the private constructor; from here on the new object owns the
    // module.
    result.library.reset(new VendorLibrary(module, path, fn));
    return result;
}

VendorLibrary::VendorLibrary(void *module, std::string path, const DeviceFunctions &fns)
    : m_module(module), m_path(std::move(path)), m_fn(fns)
{
}

VendorLibrary::~VendorLibrary()
{
    closeModule(m_module);
}

// Each operation calls the library's function with the same arguments; a boolean is its low byte.
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    ret VendorLibrary::name params                                                                                     \
    {                                                                                                                  \
        return FromCResult<deviceops::ResultKind::kind>([&] { return m_fn.name args; });                               \
    }
#include "device/DeviceOps.inc"

// Does nothing for the two values that stand for no port. On Windows the 32-bit handle is
// sign-extended to pointer width.
void VendorLibrary::CloseHandle(int32_t h)
{
    if (h == 0 || h == -1)
        return;
#ifdef _WIN32
    ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)));
#else
    ::close(h);
#endif
}
