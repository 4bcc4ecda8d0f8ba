// Finding Wine, preparing the prefix the host runs in, and the serial ports the prefix offers
// to the maker's library.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/wine/ChildProcess.h"

enum class WineArch { X86, X64 };

// Where Wine is looked for: the folders of PATH, then Debian's private folder of the loaders.
struct WineSearch {
    std::string pathVariable;                              // as PATH holds it
    std::vector<std::string> libraryDirs{"/usr/lib/wine"}; // loaders outside PATH
};

struct WineTools {
    std::string loader;     // runs a host of the wanted bitness
    std::string wineserver; // ends the prefix's server after its ports changed; may be empty
};

// The loader for `arch`, or an empty loader when this machine has none. For 64-bit hosts that
// is wine64; for 32-bit hosts the 32-bit loader, which only the i386 Wine package brings. The
// server comes from the loader's own installation (its folder, links resolved), never from
// another Wine that PATH happens to name: a server of another version refuses the loader.
WineTools FindWine(WineArch arch, const WineSearch &search);

// The environment a Wine process of the program runs with: its prefix, no debug output, no
// display, and none of the add-on installers that would ask questions.
std::vector<std::pair<std::string, std::string>> WineEnvironment(const std::string &prefix);
std::vector<std::string> WineUnsetEnvironment();

// What makes Wine give the library the ANSI code page `codePage` (950: zh_TW, else zh_CN): Wine
// takes it from the Unix locale, which must be one this machine has. Where the system lacks the
// Chinese locale it is made once with localedef into `privateDir` (no root needed) and named
// through LOCPATH. Only Wine's environment changes, never the program's. `note`, when the locale
// could not be had, says why (the library then runs with Wine's default code page).
std::vector<std::pair<std::string, std::string>> WineLocaleEnvironment(unsigned codePage, const std::string &privateDir,
                                                                       std::string *note = nullptr);

// COM1 .. COM16, each mapped to a Linux serial device.
constexpr int kFirstMappedPort = 1;
constexpr int kLastMappedPort = 16;
using PortMap = std::map<int, std::string>;

// "COM3" (any letter case, no blanks) gives 3; anything else, or a number outside 1..16, 0.
int ParseComPortName(const std::string &name);
// A device path the prefix can hold: absolute, printable ASCII, without quotes or backslashes.
bool IsAcceptableDevicePath(const std::string &path);

enum class DeviceAccess { Ok, Missing, NotCharacterDevice, NotReadWrite };
DeviceAccess CheckSerialDevice(const std::string &path);

// The folder of the program's own prefix where every port it did not map leads.
inline constexpr const char *kClosedPortFolder = "tl310-unmapped-port";

// The registry file that sets the prefix's ports, in the form regedit writes (UTF-16LE with its
// byte-order mark), so that a path outside ASCII (the prefix under a Chinese user name) survives: every mapped port to
// its device, and, unless `closedPort` is empty, every other port of COM1 .. COM16 to `closedPort` (a path no serial
// open accepts), so that Wine's own guesses never hand the library a device the operator did not choose.
std::string PortRegistryText(const PortMap &ports, const std::string &closedPort);

struct PrefixResult {
    enum class Step { None, Create, Ports };
    bool ok = false;
    bool created = false;     // the prefix was made by this call
    Step failed = Step::None; // which step failed
    std::string error;        // English, for the log line of the error message
};

// How long each step may take: making the prefix (wineboot and its server's end) and bringing
// an existing one up to date (reg import, ending its server).
struct PrefixTimeouts {
    ChildProcess::Clock::duration create, update;
    PrefixTimeouts(ChildProcess::Clock::duration createTimeout, ChildProcess::Clock::duration updateTimeout)
        : create(createTimeout), update(updateTimeout)
    {
    }
    explicit PrefixTimeouts(ChildProcess::Clock::duration both) : create(both), update(both) {}
};

// For the program's own prefix (`ownPrefix`): makes it when it has none yet (`wineboot --init`),
// then writes the port map into its registry unless the same map was written last time, every
// other port closed. A prefix the operator named is the operator's: nothing is written into it and
// its server is never ended; this returns ok at once.
PrefixResult PreparePrefix(const WineTools &wine, const std::string &prefix, const PortMap &ports, bool ownPrefix,
                           const PrefixTimeouts &timeouts);

// `wineserver -w`: waits until the prefix's Wine server has ended (it stays a few seconds after its
// last process). False, with the reason in `error`, when it could not be told.
bool WaitForWineServer(const WineTools &wine, const std::string &prefix, ChildProcess::Clock::duration timeout,
                       std::string *error = nullptr);

// True when the prefix still has to be made (the program tells the operator it is waiting).
bool PrefixNeedsCreating(const std::string &prefix);
