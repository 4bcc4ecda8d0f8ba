#include "device/wine/WineSetup.h"

#include "device/wine/HostPlan.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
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

// `wineserver <option>` for the prefix; nothing where Wine brings no server program.
void runWineServer(const WineTools &wine, const std::string &prefix, const char *option,
                   ChildProcess::Clock::duration timeout, std::string *error)
{
    if (wine.wineserver.empty())
        return;
    ChildProcess::Options server;
    server.argv = {wine.wineserver, option};
    server.setEnv = WineEnvironment(prefix);
    server.unsetEnv = WineUnsetEnvironment();
    RunToEnd(server, timeout, error);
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
    if (!tools.loader.empty())
        tools.wineserver =
            firstExecutable({arch == WineArch::X64 ? "wineserver64" : "wineserver32", "wineserver"}, search, true);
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
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? DeviceAccess::Ok : DeviceAccess::NotReadWrite;
}

std::string PortRegistryText(const PortMap &ports, const std::string &closedPort)
{
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n";
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        const auto it = ports.find(n);
        if (it != ports.end() && IsAcceptableDevicePath(it->second))
            text += "\"COM" + std::to_string(n) + "\"=\"" + regEscape(it->second) + "\"\r\n";
        else if (!closedPort.empty())
            text += "\"COM" + std::to_string(n) + "\"=\"" + regEscape(closedPort) + "\"\r\n";
    }
    return text;
}

void WaitForWineServer(const WineTools &wine, const std::string &prefix, ChildProcess::Clock::duration timeout)
{
    runWineServer(wine, prefix, "-w", timeout, nullptr);
}

bool PrefixNeedsCreating(const std::string &prefix)
{
    return ::access((prefix + "/system.reg").c_str(), F_OK) != 0;
}

PrefixResult PreparePrefix(const WineTools &wine, const std::string &prefix, const PortMap &ports, bool disableOthers,
                           ChildProcess::Clock::duration timeout)
{
    PrefixResult result;
    ChildProcess::Options base;
    base.setEnv = WineEnvironment(prefix);
    base.unsetEnv = WineUnsetEnvironment();
    std::string error;

    if (PrefixNeedsCreating(prefix)) {
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            result.error = "cannot create the Wine prefix folder " + prefix;
            return result;
        }
        ChildProcess::Options boot = base;
        boot.argv = {wine.loader, "wineboot", "--init"};
        const int rc = RunToEnd(boot, timeout, &error);
        // wineboot returns before its server has written the registry files out.
        if (rc == 0)
            runWineServer(wine, prefix, "-w", timeout, &error);
        if (rc != 0 || PrefixNeedsCreating(prefix)) {
            result.error = "wineboot failed in " + prefix + (error.empty() ? std::string() : ": " + error);
            // The server wineboot started, and the set-up it runs, outlive it in the new prefix:
            // they are ended, so that nothing goes on working after the failure is reported and
            // the next attempt starts in a quiet prefix.
            runWineServer(wine, prefix, "-k", timeout, nullptr);
            return result;
        }
        result.created = true;
    }

    // Wine opens /dev/ttyS<n-1> for a COMn whose link is missing or leads nowhere, so a port the
    // operator did not map leads to a folder, which no serial open accepts.
    const std::string closedPort = disableOthers ? prefix + "/" + kClosedPortFolder : std::string();
    if (!closedPort.empty() && ::mkdir(closedPort.c_str(), 0700) != 0 && errno != EEXIST) {
        result.error = "cannot create " + closedPort;
        return result;
    }
    const std::string text = PortRegistryText(ports, closedPort);
    const std::string regFile = prefix + "/tl310-ports.reg";
    std::string applied;
    if (readFile(regFile, &applied) && applied == text && !result.created) {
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
    const int rc = RunToEnd(import, timeout, &error);
    if (rc != 0) {
        std::remove(pending.c_str());
        result.error = "the serial ports could not be written into " + prefix;
        return result;
    }
    // Wine reads the port map when its server starts: end the running one so the next host
    // start sees the new map.
    runWineServer(wine, prefix, "-k", timeout, &error);
    // and wait until it has gone, or the host would meet the old server with the old map.
    runWineServer(wine, prefix, "-w", timeout, &error);
    if (std::rename(pending.c_str(), regFile.c_str()) != 0)
        std::remove(pending.c_str());
    result.ok = true;
    return result;
}
