/*
 * Settles in turn the library's bitness, the Wine for it and the host program, and returns at the
 * first that is lacking, with the status saying which. The prefix, log and locale paths are filled
 * only in a Ready plan.
 */
#include "device/wine/HostPlan.h"

#include <unistd.h>

const char *const kHostLogName = "DllHost.log";

const char *HostExeName(WineArch arch)
{
    return arch == WineArch::X64 ? "tl310-dllhost-x86_64.exe" : "tl310-dllhost-i686.exe";
}

std::string WineWindowsPath(const std::string &unixPath)
{
    // /opt/a.dll becomes Z:\opt\a.dll. A relative path would give Z:opt\a.dll, which Windows takes
    // from the drive's current folder.
    std::string w = "Z:";
    for (char c : unixPath)
        w += c == '/' ? '\\' : c;
    return w;
}

HostPlan PlanHost(const std::string &library, const std::vector<std::string> &hostDirs, const std::string &settingsDir,
                  const std::string &winePrefix, const WineSearch &search)
{
    HostPlan plan;
    plan.library = library;
    const PeInfo pe = ReadPeFile(library);
    switch (pe.kind) {
    case PeInfo::Kind::X86: plan.arch = WineArch::X86; break;
    case PeInfo::Kind::X64: plan.arch = WineArch::X64; break;
    case PeInfo::Kind::Other: plan.status = HostPlan::Status::OtherMachine; return plan;
    // Missing and unreadable files end here too, not only files of another format.
    default: plan.status = HostPlan::Status::NotWindows; return plan;
    }
    plan.wine = FindWine(plan.arch, search);
    if (plan.wine.loader.empty()) {
        plan.status = plan.arch == WineArch::X64 ? HostPlan::Status::NeedsWine64 : HostPlan::Status::NeedsWine32;
        return plan;
    }
    // The first folder with a readable host wins. Read access is enough, since WineHost passes the
    // file to the Wine loader as an argument.
    for (const auto &dir : hostDirs) {
        const std::string candidate = dir + "/" + HostExeName(plan.arch);
        if (::access(candidate.c_str(), R_OK) == 0) {
            plan.hostExe = candidate;
            break;
        }
    }
    if (plan.hostExe.empty()) {
        plan.status = HostPlan::Status::NoHost;
        return plan;
    }
    plan.ownPrefix = winePrefix.empty();
    plan.prefix = plan.ownPrefix ? settingsDir + "/wine-prefix" : winePrefix;
    plan.logFile = settingsDir + "/" + kHostLogName;
    plan.localeDir = settingsDir + "/locale";
    plan.status = HostPlan::Status::Ready;
    return plan;
}
