#include "device/wine/WineSetup.h"

#include "device/wine/HostPlan.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool executable(const std::string &p)
{
    return !p.empty() && ::access(p.c_str(), X_OK) == 0;
}

std::string firstExecutable(const std::vector<std::string> &names, const WineSearch &search, bool inPath)
{
    for (const auto &name : names) {
        if (inPath) {
            const std::string found = FindInPath(name, search.pathVariable.c_str());
            if (!found.empty())
                return found;
        }
        for (const auto &dir : search.libraryDirs)
            if (executable(dir + "/" + name))
                return dir + "/" + name;
    }
    return {};
}

bool readFile(const std::string &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// Writes through a temporary file and a rename, so that a crash leaves the old file or the new.
bool writeFile(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        out.flush();
        if (!out)
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// `wineserver <option>` for the prefix; true where Wine brings no server program. False when it
// failed, with why in `error`. (`-k` finding no server to end exits 1: that is the state wanted.)
bool runWineServer(const WineTools &wine, const std::string &prefix, const char *option,
                   ChildProcess::Clock::duration timeout, std::string *error)
{
    if (wine.wineserver.empty())
        return true;
    ChildProcess::Options server;
    server.argv = {wine.wineserver, option};
    server.setEnv = WineEnvironment(prefix);
    server.unsetEnv = WineUnsetEnvironment();
    std::string why;
    const int rc = RunToEnd(server, timeout, &why);
    if (rc == 0 || (rc == 1 && std::string(option) == "-k"))
        return true;
    if (error)
        *error = wine.wineserver + " " + option + ": " + (rc < 0 ? why : "exit code " + std::to_string(rc));
    return false;
}

std::string dirOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// UTF-8 to UTF-16LE; bytes that are no UTF-8 pass as U+FFFD.
std::string utf16le(const std::string &utf8)
{
    std::string out;
    auto put = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool valid = n > 0 && i + static_cast<size_t>(n) <= utf8.size();
        for (int k = 1; valid && k < n; ++k) {
            const auto d = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            valid = (d & 0xC0) == 0x80;
            u = u << 6 | (d & 0x3F);
        }
        if (!valid) {
            put(0xFFFD);
            ++i;
            continue;
        }
        i += static_cast<size_t>(n);
        if (u >= 0x10000) {
            u -= 0x10000;
            put(0xD800 | (u >> 10));
            put(0xDC00 | (u & 0x3FF));
        } else {
            put(u);
        }
    }
    return out;
}

std::string regEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

WineTools FindWine(WineArch arch, const WineSearch &search)
{
    WineTools tools;
    if (arch == WineArch::X64) {
        tools.loader = firstExecutable({"wine64"}, search, true);
    } else {
        // The 32-bit loader: Debian installs it as wine in its private folder only with the
        // i386 package; a wine in PATH may be a script that needs it, so the folder decides
        // where it exists, and PATH only where no such folder is known.
        tools.loader = firstExecutable({"wine"}, search, false);
        if (tools.loader.empty()) {
            bool anyDir = false;
            for (const auto &dir : search.libraryDirs) {
                struct stat st {};
                anyDir = anyDir || (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            }
            if (!anyDir)
                tools.loader = firstExecutable({"wine"}, search, true);
        }
    }
    if (tools.loader.empty())
        return tools;
    // Debian's /usr/bin/wine64 leads to /usr/lib/wine/wine64, where the servers of that build are.
    std::vector<std::string> dirs;
    if (char *real = ::realpath(tools.loader.c_str(), nullptr)) {
        dirs.push_back(dirOf(real));
        std::free(real);
    }
    dirs.push_back(dirOf(tools.loader));
    for (const auto &dir : dirs)
        for (const char *name : {arch == WineArch::X64 ? "wineserver64" : "wineserver32", "wineserver"})
            if (tools.wineserver.empty() && executable(dir + "/" + name))
                tools.wineserver = dir + "/" + name;
    return tools;
}

std::vector<std::pair<std::string, std::string>> WineEnvironment(const std::string &prefix)
{
    return {
        {"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
}

std::vector<std::string> WineUnsetEnvironment()
{
    // DISPLAY (and XAUTHORITY) stay: a box the library shows itself appears over the program's
    // window. Wine draws through X only.
    return {"WAYLAND_DISPLAY"};
}

std::vector<std::pair<std::string, std::string>> WineLocaleEnvironment(unsigned codePage, const std::string &privateDir,
                                                                       std::string *note)
{
    const std::string source = codePage == 950 ? "zh_TW" : "zh_CN";
    const std::string name = source + ".UTF-8";
    std::vector<std::pair<std::string, std::string>> env{{"LC_ALL", name}};
    if (locale_t installed = ::newlocale(LC_ALL_MASK, name.c_str(), locale_t(nullptr))) {
        ::freelocale(installed);
        return env;
    }
    if (privateDir.empty()) {
        if (note)
            *note = "the locale " + name + " is not installed";
        return env;
    }
    const std::string made = privateDir + "/" + name;
    if (::access((made + "/LC_CTYPE").c_str(), R_OK) != 0) {
        ::mkdir(privateDir.c_str(), 0700);
        const std::string localedef = FindInPath("localedef", "/usr/bin:/bin");
        ChildProcess::Options def;
        def.argv = {localedef.empty() ? "/usr/bin/localedef" : localedef, "-i", source, "-f", "UTF-8", made};
        std::string error;
        // localedef exits 1 for warnings about the sources while it still writes the locale.
        const int rc = RunToEnd(def, std::chrono::seconds(60), &error);
        if (::access((made + "/LC_CTYPE").c_str(), R_OK) != 0) {
            if (note)
                *note = "localedef could not make " + name + " (" +
                        (rc < 0 ? error : "exit code " + std::to_string(rc)) + ")";
            return env;
        }
    }
    env.emplace_back("LOCPATH", privateDir);
    return env;
}

int ParseComPortName(const std::string &name)
{
    if (name.size() < 4 || name.size() > 5)
        return 0;
    for (int i = 0; i < 3; ++i)
        if ((name[static_cast<size_t>(i)] | 0x20) != "com"[i])
            return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    if (name[3] == '0')
        return 0;
    return n >= kFirstMappedPort && n <= kLastMappedPort ? n : 0;
}

bool IsAcceptableDevicePath(const std::string &path)
{
    if (path.size() < 2 || path[0] != '/' || path.size() > 200)
        return false;
    for (char c : path)
        if (c < 0x21 || c > 0x7E || c == '"' || c == '\\')
            return false;
    return true;
}

DeviceAccess CheckSerialDevice(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return DeviceAccess::Missing;
    if (!S_ISCHR(st.st_mode))
        return DeviceAccess::NotCharacterDevice;
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? DeviceAccess::Ok : DeviceAccess::NotReadWrite;
}

std::string PortRegistryText(const PortMap &ports, const std::string &closedPort)
{
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n";
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        const auto it = ports.find(n);
        if (it != ports.end() && IsAcceptableDevicePath(it->second))
            text += "\"COM" + std::to_string(n) + "\"=\"" + regEscape(it->second) + "\"\r\n";
        else if (!closedPort.empty())
            text += "\"COM" + std::to_string(n) + "\"=\"" + regEscape(closedPort) + "\"\r\n";
    }
    return "\xFF\xFE" + utf16le(text);
}

bool WaitForWineServer(const WineTools &wine, const std::string &prefix, ChildProcess::Clock::duration timeout,
                       std::string *error)
{
    return runWineServer(wine, prefix, "-w", timeout, error);
}

bool PrefixNeedsCreating(const std::string &prefix)
{
    return ::access((prefix + "/system.reg").c_str(), F_OK) != 0;
}

PrefixResult PreparePrefix(const WineTools &wine, const std::string &prefix, const PortMap &ports, bool ownPrefix,
                           const PrefixTimeouts &timeouts)
{
    PrefixResult result;
    if (!ownPrefix) {
        result.ok = true;
        return result;
    }
    ChildProcess::Options base;
    base.setEnv = WineEnvironment(prefix);
    base.unsetEnv = WineUnsetEnvironment();
    std::string error;

    if (PrefixNeedsCreating(prefix)) {
        result.failed = PrefixResult::Step::Create;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            result.error = "cannot create the Wine prefix folder " + prefix;
            return result;
        }
        ChildProcess::Options boot = base;
        boot.argv = {wine.loader, "wineboot", "--init"};
        const int rc = RunToEnd(boot, timeouts.create, &error);
        // wineboot returns before its server has written the registry files out.
        const bool written = rc == 0 && runWineServer(wine, prefix, "-w", timeouts.create, &error);
        if (!written || PrefixNeedsCreating(prefix)) {
            result.error = "wineboot failed in " + prefix + (error.empty() ? std::string() : ": " + error);
            // The server wineboot started, and the set-up it runs, outlive it in the new prefix:
            // they are ended, so that nothing goes on working after the failure is reported and
            // the next attempt starts in a quiet prefix.
            std::string killError;
            if (!runWineServer(wine, prefix, "-k", timeouts.update, &killError))
                result.error += "; " + killError;
            return result;
        }
        result.failed = PrefixResult::Step::None;
        result.created = true;
    }

    // Wine opens /dev/ttyS<n-1> for a COMn whose link is missing or leads nowhere, so a port the
    // operator did not map leads to a folder, which no serial open accepts.
    result.failed = PrefixResult::Step::Ports;
    const std::string closedPort = prefix + "/" + kClosedPortFolder;
    if (::mkdir(closedPort.c_str(), 0700) != 0 && errno != EEXIST) {
        result.error = "cannot create " + closedPort;
        return result;
    }
    const std::string text = PortRegistryText(ports, closedPort);
    const std::string regFile = prefix + "/tl310-ports.reg";
    std::string applied;
    // A prefix made afresh has Wine's default ports, whatever file an earlier prefix left.
    if (readFile(regFile, &applied) && applied == text && !result.created) {
        result.failed = PrefixResult::Step::None;
        result.ok = true;
        return result;
    }
    // The file is written only once the import worked: a failed import is tried again next time.
    const std::string pending = prefix + "/tl310-ports.pending.reg";
    if (!writeFile(pending, text)) {
        result.error = "cannot write " + pending;
        return result;
    }
    ChildProcess::Options import = base;
    import.argv = {wine.loader, "reg", "import", WineWindowsPath(pending)};
    const int rc = RunToEnd(import, timeouts.update, &error);
    if (rc != 0) {
        std::remove(pending.c_str());
        result.error = "the serial ports could not be written into " + prefix + ": " +
                       (rc < 0 ? error : "exit code " + std::to_string(rc));
        return result;
    }
    // Wine reads the port map when its server starts: end the running one so the next host
    // start sees the new map, and wait until it has gone, or the host would meet the old server
    // with the old map. Where that fails the map is not taken as applied: the next start tries again.
    if (!runWineServer(wine, prefix, "-k", timeouts.update, &error) ||
        !runWineServer(wine, prefix, "-w", timeouts.update, &error)) {
        std::remove(pending.c_str());
        result.error = "the serial ports of " + prefix + " could not be put into effect: " + error;
        return result;
    }
    if (std::rename(pending.c_str(), regFile.c_str()) != 0)
        std::remove(pending.c_str());
    result.failed = PrefixResult::Step::None;
    result.ok = true;
    return result;
}
