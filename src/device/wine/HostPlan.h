// Deciding, before anything is started, how the maker's Windows library would run: which host,
// which Wine, which prefix; or what the operator must install first.
#pragma once

#include <string>

#include "device/wine/PeFile.h"
#include "device/wine/WineSetup.h"

struct HostPlan {
    enum class Status {
        NotWindows,   // not a PE file: the in-process loader deals with it
        OtherMachine, // a PE file for a processor no host here runs
        NeedsWine64,  // a 64-bit library, no wine64
        NeedsWine32,  // a 32-bit library, no 32-bit Wine
        NoHost,       // the host program of that bitness is not installed beside the program
        Ready,
    };
    Status status = Status::NotWindows;
    WineArch arch = WineArch::X64;
    std::string library;     // the library file, a Unix path
    std::string hostExe;     // tl310-dllhost-<arch>.exe
    std::string prefix;      // the Wine prefix the host runs in
    bool ownPrefix = true;   // false when WINEPREFIX named it: the operator's own, left as it is
    std::string logFile;     // the host's standard error (and the library's output); empty: none
    unsigned codePage = 936; // the ANSI code page the library sees: the program's own (936 or 950)
    std::string localeDir;   // where a Chinese locale this machine lacks is made for Wine; empty: nowhere
    WineTools wine;
};

// The host's log file, in the settings folder.
extern const char *const kHostLogName;

// The host programs' file names, one per bitness.
const char *HostExeName(WineArch arch);

// library: the library file; hostDirs: the folders the host programs may sit in, in order;
// settingsDir: where the program's own prefix goes; winePrefix: the WINEPREFIX variable or
// empty; search: where Wine is looked for. The host's log goes into settingsDir as well.
HostPlan PlanHost(const std::string &library, const std::vector<std::string> &hostDirs, const std::string &settingsDir,
                  const std::string &winePrefix, const WineSearch &search);

// The Windows name of a Unix path as a Wine prefix shows it (drive Z: is the Unix root).
std::string WineWindowsPath(const std::string &unixPath);
