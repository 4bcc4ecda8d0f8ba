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

std::wstring folderOf(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Whether the DLL `name` that the library imports can be found where the loader looks: beside
// the library, then the system's own places.
bool importFound(const std::wstring &folder, const char *name)
{
    std::wstring wide;
    for (const char *c = name; *c; ++c)
        wide.push_back(static_cast<unsigned char>(*c));
    if (GetFileAttributesW((folder + wide).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    HMODULE found = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!found)
        return false;
    FreeLibrary(found);
    return true;
}

} // namespace

std::string MissingImport(const std::wstring &path)
{
    // Mapped without its imports: the loader's own error does not say which one is missing.
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image)
        return {};
    const auto *base = reinterpret_cast<const uint8_t *>(image);
    std::string missing;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
        nt->OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
        const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        const auto *import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
        const std::wstring folder = folderOf(path);
        for (; dir.VirtualAddress && import->Name; ++import) {
            const char *name = reinterpret_cast<const char *>(base + import->Name);
            if (!importFound(folder, name)) {
                missing = name;
                break;
            }
        }
    }
    FreeLibrary(image);
    return missing;
}

DllModule LoadDllModule(const std::wstring &path, const char *const *names, const int *argBytes, int count,
                        FARPROC *slots)
{
    DllModule result;
    // The error mode (no box for a missing dependency) is the crash guard's, set before this.
    result.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!result.module) {
        const DWORD code = GetLastError();
        result.error = systemMessage(code);
        if (code == ERROR_MOD_NOT_FOUND)
            result.missingImport = MissingImport(path);
        return result;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = names[i];
        const std::string bytes = std::to_string(argBytes[i]);
        FARPROC f = GetProcAddress(result.module, name.c_str());
        if (!f)
            f = GetProcAddress(result.module, ("_" + name + "@" + bytes).c_str());
        if (!f)
            f = GetProcAddress(result.module, (name + "@" + bytes).c_str());
        slots[i] = f;
        if (!f && result.missing.empty())
            result.missing = name;
    }
    return result;
}
