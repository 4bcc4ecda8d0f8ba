#include "device/VendorLibrary.h"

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

// The library answers its booleans in a 32-bit register of which only the low byte is set on
// purpose; the upper bytes may hold leftovers.
bool ok(int32_t r) { return (r & 0xFF) != 0; }

#ifdef _WIN32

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

std::string lastErrorText()
{
    DWORD code = GetLastError();
    wchar_t *buf = nullptr;
    DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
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

bool isAbsolute(const std::string &p)
{
    if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
        (p[2] == '\\' || p[2] == '/'))
        return true;
    return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

bool fileExists(const std::string &p) { return GetFileAttributesW(widen(p).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string environmentPath()
{
    const wchar_t *v = _wgetenv(L"TL310_DEVICE_LIBRARY");
    return v ? narrow(v) : std::string();
}

const char kSeparator = '\\';

#else

bool isAbsolute(const std::string &p) { return !p.empty() && p[0] == '/'; }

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

// Bytes of arguments of each function, for the decorated names a 32-bit __stdcall export
// carries when the maker built the library without a module-definition file.
const int kArgBytes[27] = {8, 8, 16, 20, 4, 4, 8, 12, 16, 16, 8, 8, 8, 20, 8, 8, 12, 12, 12, 12, 24, 56, 36, 60, 12, 16, 0};

} // namespace

const char *const VendorLibrary::kFunctionNames[27] = {
    "OpenCommPort",       "CallClock",         "GetClockModel",       "SetClockModel",
    "UnCallClock",        "DisConnectClock",   "SetClientCode",       "SetSecurityCode",
    "ReadClockMode",      "SetClockMode",      "ReadManagerCard",     "SetManagerCard",
    "SetClockBaudRate",   "SetPortPara",       "SetPortRWCardTimeOut", "SetClockState",
    "ReadCardMessage",    "WriteCardMessage",  "WriteICCardPassWord", "ReadICCardSerialNo",
    "ReadICCard",         "ReadICCardEx",      "WriteAllICCard",      "WriteICCardEx",
    "WriteCardManyGroupChecks", "ReadCardManyGroupChecks", "GetRecentErrCode"};

VendorLibraryLocation ChooseVendorLibraryPath(const std::string &programDir)
{
    std::string fromEnv = environmentPath();
    if (!fromEnv.empty())
        return {fromEnv, true};
    std::string path = programDir;
    if (!path.empty() && path.back() != '/' && path.back() != kSeparator)
        path += kSeparator;
    path += kVendorLibraryFile;
    return {path, false};
}

namespace {

using AnyFunction = void (*)();

#ifdef _WIN32
AnyFunction findSymbol(void *module, int index)
{
    HMODULE m = static_cast<HMODULE>(module);
    const char *name = VendorLibrary::kFunctionNames[index];
    FARPROC p = GetProcAddress(m, name);
#ifndef _WIN64
    // Microsoft's tools decorate as _Name@N, the GNU ones as Name@N.
    const std::string suffix = "@" + std::to_string(kArgBytes[index]);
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
    (void)kArgBytes;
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

template <class Fn>
void assign(Fn &slot, AnyFunction f)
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
    void *module = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        result.systemError = lastErrorText();
#else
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

    AnyFunction found[27];
    for (int i = 0; i < 27; ++i) {
        found[i] = findSymbol(module, i);
        if (!found[i]) {
#ifdef _WIN32
            result.systemError = lastErrorText();
#else
            const char *e = dlerror();
            result.systemError = e ? e : "";
#endif
            closeModule(module);
            result.status = VendorLoadResult::Status::Failed;
            result.missingFunction = VendorLibrary::kFunctionNames[i];
            result.message = "Device library " + path + " lacks the function " + result.missingFunction;
            return result;
        }
    }

    VendorLibrary::Functions fn{};
    assign(fn.OpenCommPort, found[0]);
    assign(fn.CallClock, found[1]);
    assign(fn.GetClockModel, found[2]);
    assign(fn.SetClockModel, found[3]);
    assign(fn.UnCallClock, found[4]);
    assign(fn.DisConnectClock, found[5]);
    assign(fn.SetClientCode, found[6]);
    assign(fn.SetSecurityCode, found[7]);
    assign(fn.ReadClockMode, found[8]);
    assign(fn.SetClockMode, found[9]);
    assign(fn.ReadManagerCard, found[10]);
    assign(fn.SetManagerCard, found[11]);
    assign(fn.SetClockBaudRate, found[12]);
    assign(fn.SetPortPara, found[13]);
    assign(fn.SetPortRWCardTimeOut, found[14]);
    assign(fn.SetClockState, found[15]);
    assign(fn.ReadCardMessage, found[16]);
    assign(fn.WriteCardMessage, found[17]);
    assign(fn.WriteICCardPassWord, found[18]);
    assign(fn.ReadICCardSerialNo, found[19]);
    assign(fn.ReadICCard, found[20]);
    assign(fn.ReadICCardEx, found[21]);
    assign(fn.WriteAllICCard, found[22]);
    assign(fn.WriteICCardEx, found[23]);
    assign(fn.WriteCardManyGroupChecks, found[24]);
    assign(fn.ReadCardManyGroupChecks, found[25]);
    assign(fn.GetRecentErrCode, found[26]);

    result.status = VendorLoadResult::Status::Loaded;
    result.library.reset(new VendorLibrary(module, path, fn));
    return result;
}

VendorLibrary::VendorLibrary(void *module, std::string path, const Functions &fns)
    : m_module(module), m_path(std::move(path)), m_fn(fns)
{
}

VendorLibrary::~VendorLibrary() { closeModule(m_module); }

int32_t VendorLibrary::OpenCommPort(int32_t port, int32_t baud) { return m_fn.OpenCommPort(port, baud); }

bool VendorLibrary::CallClock(int32_t h, int32_t machineNo) { return ok(m_fn.CallClock(h, machineNo)); }

bool VendorLibrary::GetClockModel(int32_t h, int32_t *model, double *version, int32_t *flag)
{
    return ok(m_fn.GetClockModel(h, model, version, flag));
}

void VendorLibrary::SetClockModel(int32_t h, int32_t model, double version, int32_t flag)
{
    m_fn.SetClockModel(h, model, version, flag);
}

void VendorLibrary::UnCallClock(int32_t h) { m_fn.UnCallClock(h); }

bool VendorLibrary::DisConnectClock(int32_t h) { return ok(m_fn.DisConnectClock(h)); }

bool VendorLibrary::SetClientCode(int32_t h, int32_t blockCode) { return ok(m_fn.SetClientCode(h, blockCode)); }

bool VendorLibrary::SetSecurityCode(int32_t h, const char *oldCode, const char *newCode)
{
    return ok(m_fn.SetSecurityCode(h, oldCode, newCode));
}

bool VendorLibrary::ReadClockMode(int32_t h, int32_t *mode, int32_t *a, int32_t *b)
{
    return ok(m_fn.ReadClockMode(h, mode, a, b));
}

void VendorLibrary::SetClockMode(int32_t h, int32_t mode, int32_t a, int32_t b) { m_fn.SetClockMode(h, mode, a, b); }

bool VendorLibrary::ReadManagerCard(int32_t h, char *text) { return ok(m_fn.ReadManagerCard(h, text)); }

bool VendorLibrary::SetManagerCard(int32_t h, const char *cardNo) { return ok(m_fn.SetManagerCard(h, cardNo)); }

bool VendorLibrary::SetClockBaudRate(int32_t h, int32_t baud) { return ok(m_fn.SetClockBaudRate(h, baud)); }

void VendorLibrary::SetPortPara(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3)
{
    m_fn.SetPortPara(h, baud, p1, p2, p3);
}

void VendorLibrary::SetPortRWCardTimeOut(int32_t h, int32_t milliseconds) { m_fn.SetPortRWCardTimeOut(h, milliseconds); }

void VendorLibrary::SetClockState(int32_t h, int32_t state) { m_fn.SetClockState(h, state); }

bool VendorLibrary::ReadCardMessage(int32_t h, uint8_t *block, int32_t blockCode)
{
    return ok(m_fn.ReadCardMessage(h, block, blockCode));
}

bool VendorLibrary::WriteCardMessage(int32_t h, const uint8_t *block, int32_t blockCode)
{
    return ok(m_fn.WriteCardMessage(h, block, blockCode));
}

bool VendorLibrary::WriteICCardPassWord(int32_t h, const char *trailer, int32_t blockCode)
{
    return ok(m_fn.WriteICCardPassWord(h, trailer, blockCode));
}

bool VendorLibrary::ReadICCardSerialNo(int32_t h, int64_t *serial, int32_t mode)
{
    return ok(m_fn.ReadICCardSerialNo(h, serial, mode));
}

bool VendorLibrary::ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style)
{
    return ok(m_fn.ReadICCard(h, cardNo, name, money, times, style));
}

bool VendorLibrary::ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money,
                                 int32_t *times, int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5,
                                 int32_t *groupPos, int32_t *groupId, int32_t *style)
{
    return ok(m_fn.ReadICCardEx(h, cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5, groupPos, groupId,
                                style));
}

bool VendorLibrary::WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times,
                                   int32_t groupPos, int32_t groupId, int32_t style, int32_t reserved)
{
    return ok(m_fn.WriteAllICCard(h, cardNo, name, money, times, groupPos, groupId, style, reserved));
}

bool VendorLibrary::WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd,
                                  int32_t money, int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4,
                                  int32_t r5, int32_t groupPos, int32_t groupId, int32_t style, int32_t reserved)
{
    return ok(m_fn.WriteICCardEx(h, cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5, groupPos, groupId,
                                 style, reserved));
}

bool VendorLibrary::WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode)
{
    return ok(m_fn.WriteCardManyGroupChecks(h, groupText, blockCode));
}

bool VendorLibrary::ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode)
{
    return ok(m_fn.ReadCardManyGroupChecks(h, text, size, blockCode));
}

int32_t VendorLibrary::GetRecentErrCode() { return m_fn.GetRecentErrCode(); }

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
