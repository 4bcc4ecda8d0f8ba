// Finding Wine, the port map and the prefix, with stand-in Wine programs that record what they
// were asked to do: no Wine is needed to run these.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/wine/HostPlan.h"
#include "device/wine/WineSetup.h"

namespace {

using namespace std::chrono_literals;

// Follows the way from a vendor DLL and a port map to a prefix that a host can start in, using
// shell scripts in place of Wine. The first tests check port names, device paths, registry text
// and the search for a loader, which need no process. PrefixTest then runs PreparePrefix against
// scripts that log their calls, so the log shows which programs ran and in what order, and the
// files left in the prefix show which map counts as applied. The last test builds small PE files
// and checks the plan chosen for them.
void writeScript(const std::string &path, const std::string &body)
{
    // Opening truncates, so a test can swap a script's behaviour halfway by writing it again. An
    // empty body is a program that succeeds and does nothing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// A file that is missing reads as an empty string, which lets takeLog() answer "" when no program
// ran.
std::string readAll(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The registry file as text: it must be UTF-16LE behind its byte-order mark.
std::string regText(const std::string &file)
{
    // The sentence returned here contains none of the registry lines looked for, so a wrong
    // encoding makes those checks fail and shows up in their message.
    if (file.size() < 2 || file.compare(0, 2, "\xFF\xFE") != 0 || file.size() % 2 != 0)
        return "not UTF-16LE with a byte-order mark";
    // The count is in 16-bit units without the mark: a file of 10 bytes has 5 units, 4 of them
    // text.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(file.data() + 2), qsizetype(file.size() / 2 - 1))
        .toStdString();
}

TEST(WineSetup, ComPortNames)
{
    // Zero stands for "not a port". Case does not matter, but the number must be 1 to 16 with no
    // leading zero, and spaces are refused even at the end.
    const std::pair<const char *, int> cases[] = {
        {"COM1", 1}, {"com16", 16}, {"Com3", 3}, {"COM17", 0}, {"COM0", 0},  {"COM03", 0},
        {"COM", 0},  {"COM 3", 0},  {"LPT1", 0}, {"COM3 ", 0}, {"COM-1", 0}, {"COM100", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseComPortName(c.first), c.second) << c.first;
}

TEST(WineSetup, DevicePathsThePrefixCanHold)
{
    // The path ends up between quotes in a registry file, so a quote, backslash or line break
    // would change the file's meaning: the path with the line break would add a COM1 entry of its
    // own. A lone "/" names no device, and bytes outside ASCII are refused.
    const std::pair<const char *, bool> cases[] = {
        {"/dev/ttyUSB0", true},
        {"/dev/serial/by-id/usb-Adapter_A1-if00-port0", true},
        {"/dev/pts/7", true},
        {"dev/ttyUSB0", false},
        {"", false},
        {"/", false},
        {"/dev/tty USB0", false},
        {"/dev/\"x", false},
        {"/dev/a\\b", false},
        {"/dev/ttyUSB0\n\"COM1\"=\"/etc/passwd", false},
        {"/dev/t\xC3\xBC", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsAcceptableDevicePath(c.first), c.second) << c.first;
}

TEST(WineSetup, RegistryTextMapsChosenPortsAndDisablesTheRest)
{
    // Two usable ports and one whose path is not acceptable; what becomes of COM5 depends on
    // whether a closed folder is given.
    const PortMap ports{{3, "/dev/ttyUSB0"}, {16, "/dev/pts/4"}, {5, "bad path"}};
    const std::string own = regText(PortRegistryText(ports, "/p/closed"));
    // rfind from position 0 can match only at the very start, so this tests the beginning of the
    // text.
    EXPECT_EQ(own.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u) << own;
    EXPECT_NE(own.find("[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n"), std::string::npos);
    EXPECT_NE(own.find("\"COM3\"=\"/dev/ttyUSB0\"\r\n"), std::string::npos);
    EXPECT_NE(own.find("\"COM16\"=\"/dev/pts/4\"\r\n"), std::string::npos);
    // COM5 is treated like a port nobody chose: its bad path is dropped and it leads to the closed
    // folder.
    for (int n : {1, 2, 4, 5, 15})
        EXPECT_NE(own.find("\"COM" + std::to_string(n) + "\"=\"/p/closed\"\r\n"), std::string::npos) << n;
    // With no closed folder only the chosen ports are written, and the others are not mentioned at
    // all.
    const std::string shared = regText(PortRegistryText(ports, ""));
    EXPECT_NE(shared.find("\"COM3\"=\"/dev/ttyUSB0\"\r\n"), std::string::npos);
    EXPECT_EQ(shared.find("/p/closed"), std::string::npos);
    // The closing quote belongs to the search: plain COM1 would also be found in COM16, which is
    // in the text.
    EXPECT_EQ(shared.find("COM1\""), std::string::npos);
    EXPECT_EQ(shared.find("COM5"), std::string::npos);
    // A prefix under a folder named outside ASCII keeps its name, characters beyond the BMP included.
    const std::string chinese = "/home/张三/.config/tl310/wine-prefix/\xF0\x9F\x94\x8C";
    // Unlike a device path, the closed folder may hold text outside ASCII. The last character is
    // four bytes in UTF-8 and a surrogate pair in the file, so both conversions have to handle it.
    EXPECT_NE(regText(PortRegistryText({}, chinese)).find("\"COM1\"=\"" + chinese + "\"\r\n"), std::string::npos);
}

TEST(WineSetup, SerialDeviceAccess)
{
    // A pseudo-terminal is a character device that needs no hardware. O_NOCTTY keeps it from
    // becoming the test's controlling terminal, and grantpt and unlockpt must come before its
    // other end can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    EXPECT_EQ(CheckSerialDevice(::ptsname(master)), DeviceAccess::Ok);
    EXPECT_EQ(CheckSerialDevice("/dev/tl310-no-such-device"), DeviceAccess::Missing);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Named like a serial port on purpose: the answer must come from the kind of file, not from
    // its name.
    const std::string plain = dir.filePath(QStringLiteral("ttyUSB0")).toStdString();
    std::ofstream(plain) << "x";
    EXPECT_EQ(CheckSerialDevice(plain), DeviceAccess::NotCharacterDevice);
    EXPECT_EQ(CheckSerialDevice(dir.path().toStdString()), DeviceAccess::NotCharacterDevice);
    if (::geteuid() != 0) { // root opens anything
        // The owner may still read the device, so this tells a check for both directions from one
        // that only tries to read.
        ASSERT_EQ(::chmod(::ptsname(master), 0400), 0);
        EXPECT_EQ(CheckSerialDevice(::ptsname(master)), DeviceAccess::NotReadWrite);
    }
    ::close(master);
}

TEST(WineSetup, FindsTheLoaderOfEachBitness)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    for (const char *sub : {"/bin", "/lib64only", "/lib32"})
        ::mkdir((root + sub).c_str(), 0755);
    // The bodies are empty because only the choice of path is tested here.
    writeScript(root + "/bin/wine64", "");
    writeScript(root + "/bin/wine", "");
    writeScript(root + "/bin/wineserver", "");
    writeScript(root + "/lib32/wine", "");

    // The first member is searched as PATH, the second lists Wine's own library folders; the one
    // named here is empty.
    WineSearch search{root + "/bin", {root + "/lib64only"}};
    // bin holds both names, and wine64 is taken before the plain wine.
    EXPECT_EQ(FindWine(WineArch::X64, search).loader, root + "/bin/wine64");
    EXPECT_EQ(FindWine(WineArch::X64, search).wineserver, root + "/bin/wineserver");
    // A wine in PATH without the 32-bit loader in Wine's own folder cannot run a 32-bit host.
    EXPECT_EQ(FindWine(WineArch::X86, search).loader, "");
    search.libraryDirs = {root + "/lib32"};
    EXPECT_EQ(FindWine(WineArch::X86, search).loader, root + "/lib32/wine");
    // The server comes with the loader, of the loader's bitness, never from another Wine in PATH.
    ::mkdir((root + "/both").c_str(), 0755);
    ::mkdir((root + "/other").c_str(), 0755);
    for (const char *f :
         {"/both/wine64", "/both/wine", "/both/wineserver32", "/both/wineserver64", "/other/wineserver"})
        writeScript(root + f, "");
    // The folder in PATH has only a wineserver while the loaders sit in the library folder, so a
    // search for the server by PATH alone would pick the wrong one.
    const WineSearch debian{root + "/other", {root + "/both"}};
    EXPECT_EQ(FindWine(WineArch::X64, debian).wineserver, root + "/both/wineserver64");
    EXPECT_EQ(FindWine(WineArch::X86, debian).wineserver, root + "/both/wineserver32");
    // A loader in PATH that leads into Wine's own folder finds the server there.
    ::symlink((root + "/both/wine64").c_str(), (root + "/other/wine64").c_str());
    // The loader is reported by the link's own path, not by its target, while the search for the
    // server follows the link.
    EXPECT_EQ(FindWine(WineArch::X64, debian).loader, root + "/other/wine64");
    EXPECT_EQ(FindWine(WineArch::X64, debian).wineserver, root + "/both/wineserver64");
    // No Wine at all.
    const WineSearch none{root + "/lib64only", {root + "/lib64only"}};
    EXPECT_EQ(FindWine(WineArch::X64, none).loader, "");
    EXPECT_EQ(FindWine(WineArch::X86, none).loader, "");
}

// A stand-in loader: logs its arguments and environment, makes the prefix on wineboot and
// fails reg import while the file "fail-import" exists.
class PrefixTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        log = root + "/log";
        prefix = root + "/prefix";
        // Each call is logged before it is acted on, so a failing import still leaves its line.
        // The closing exit 0 matters: without it the test for "fail-import" would end the script
        // with a failure whenever that file is absent.
        writeScript(root + "/wine",
                    "printf '%s\\n' \"$* WINEPREFIX=$WINEPREFIX WINEDEBUG=$WINEDEBUG DISPLAY=${DISPLAY-unset}\" >> " +
                        log +
                        "\n"
                        "case \"$1\" in\n"
                        "  wineboot) touch \"$WINEPREFIX/system.reg\" ;;\n"
                        "  reg) [ -e " +
                        root +
                        "/fail-import ] && exit 1 ;;\n"
                        "esac\n"
                        "exit 0\n");
        writeScript(root + "/wineserver", "echo \"wineserver $*\" >> " + log + "\n");
        tools = {root + "/wine", root + "/wineserver"};
    }
    // Reading also clears, so each call returns just what ran since the one before.
    std::string takeLog()
    {
        const std::string text = readAll(log);
        std::remove(log.c_str());
        return text;
    }

    QTemporaryDir dir;
    std::string root, log, prefix;
    WineTools tools;
};

TEST_F(PrefixTest, CreatedOnceAndPortsWrittenOnlyWhenChanged)
{
    ::setenv("DISPLAY", ":99", 1);
    ASSERT_TRUE(PrefixNeedsCreating(prefix));
    // The fourth argument says that the prefix is the program's own and may be created and
    // changed.
    PrefixResult r = PreparePrefix(tools, prefix, {{3, "/dev/pts/9"}}, true, PrefixTimeouts(10s));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.created);
    EXPECT_FALSE(PrefixNeedsCreating(prefix));
    const std::string first = takeLog();
    const std::string env = " WINEPREFIX=" + prefix + " WINEDEBUG=-all DISPLAY=:99\n";
    std::string windowsPrefix = "Z:" + prefix;
    std::replace(windowsPrefix.begin(), windowsPrefix.end(), '/', '\\');
    // The order is the point. The server started by wineboot is waited for before the import, and
    // after the import it is told to end and waited for again, so none is left holding the old
    // ports. The file imported is still called pending; the name tl310-ports.reg is for a map that
    // was applied.
    EXPECT_EQ(first, "wineboot --init" + env + "wineserver -w\nreg import " + windowsPrefix +
                         "\\tl310-ports.pending.reg" + env + "wineserver -k\nwineserver -w\n");
    const std::string applied = regText(readAll(prefix + "/tl310-ports.reg"));
    EXPECT_NE(applied.find("\"COM3\"=\"/dev/pts/9\""), std::string::npos);
    // Every other port leads to a folder of the prefix, which exists.
    const std::string closed = prefix + "/" + kClosedPortFolder;
    EXPECT_NE(applied.find("\"COM4\"=\"" + closed + "\""), std::string::npos);
    struct stat st {};
    EXPECT_TRUE(::stat(closed.c_str(), &st) == 0 && S_ISDIR(st.st_mode));

    // The same map again starts no Wine program at all, not even wineserver.
    r = PreparePrefix(tools, prefix, {{3, "/dev/pts/9"}}, true, PrefixTimeouts(10s));
    EXPECT_TRUE(r.ok && !r.created);
    EXPECT_EQ(takeLog(), "");

    // A failed import is reported and tried again on the next start.
    std::ofstream(root + "/fail-import").put('x');
    // Moving the device to COM4 makes an import necessary; with the map unchanged the failing reg
    // would not be run.
    r = PreparePrefix(tools, prefix, {{4, "/dev/pts/9"}}, true, PrefixTimeouts(10s));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(prefix), std::string::npos);
    std::remove((root + "/fail-import").c_str());
    takeLog();
    // The map is the same as in the failed attempt, and it is imported because that attempt was
    // not recorded as applied.
    r = PreparePrefix(tools, prefix, {{4, "/dev/pts/9"}}, true, PrefixTimeouts(10s));
    EXPECT_TRUE(r.ok);
    EXPECT_NE(takeLog().find("reg import"), std::string::npos);
    EXPECT_NE(regText(readAll(prefix + "/tl310-ports.reg")).find("\"COM4\"=\"/dev/pts/9\""), std::string::npos);

    // A prefix made afresh has Wine's own ports, whatever map the file left by the old one holds.
    std::remove((prefix + "/system.reg").c_str());
    // The map equals the recorded one, so without the check for a new prefix the import would be
    // skipped and the new prefix left without these ports.
    r = PreparePrefix(tools, prefix, {{4, "/dev/pts/9"}}, true, PrefixTimeouts(10s));
    EXPECT_TRUE(r.ok && r.created);
    EXPECT_NE(takeLog().find("reg import"), std::string::npos);
    ::unsetenv("DISPLAY");
}

TEST_F(PrefixTest, APrefixTheOperatorNamedIsNeitherChangedNorStopped)
{
    ::mkdir(prefix.c_str(), 0700);
    std::ofstream(prefix + "/system.reg") << "the operator's";
    // Tried with system.reg present and then without it: even a named prefix that looks unfinished
    // gets no wineboot.
    for (bool exists : {true, false}) {
        if (!exists)
            std::remove((prefix + "/system.reg").c_str());
        const PrefixResult r = PreparePrefix(tools, prefix, {{3, "/dev/pts/9"}}, false, PrefixTimeouts(10s));
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(takeLog(), "") << exists;
    }
    QDir folder(QString::fromStdString(prefix));
    // The test removed system.reg itself, so an empty folder shows that no port file and no closed
    // folder were put there.
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(PrefixTest, EachStepHasItsOwnBound)
{
    // The first bound is for making a prefix, the second for bringing one up to date.
    const PrefixTimeouts slowCreateOnly(20s, 300ms);
    // wineboot taking a second fits the bound of making a prefix, not that of an update.
    writeScript(root + "/wine", "case \"$1\" in wineboot) sleep 1; touch \"$WINEPREFIX/system.reg\" ;; esac\nexit 0\n");
    // This one call makes the prefix and imports the map; the import returns at once and stays
    // within its 300 ms.
    PrefixResult r = PreparePrefix(tools, prefix, {{3, "/dev/pts/9"}}, true, slowCreateOnly);
    EXPECT_TRUE(r.ok) << r.error;
    // A reg import taking as long does not fit the update's bound.
    writeScript(root + "/wine", "case \"$1\" in reg) sleep 5 ;; esac\nexit 0\n");
    // The port differs from the one applied above, as otherwise no reg would run and nothing could
    // time out.
    r = PreparePrefix(tools, prefix, {{4, "/dev/pts/9"}}, true, slowCreateOnly);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed, PrefixResult::Step::Ports);
}

TEST_F(PrefixTest, AServerThatCannotBeEndedLeavesTheMapUnapplied)
{
    // Applies a first map with a working server, so that what follows is an update and the file
    // for COM3 exists.
    ASSERT_TRUE(PreparePrefix(tools, prefix, {{3, "/dev/pts/9"}}, true, PrefixTimeouts(10s)).ok);
    takeLog();
    // Only -w fails. The loader still succeeds, so the failure below comes from waiting for the
    // server and not from the import.
    writeScript(root + "/wineserver", "echo \"wineserver $*\" >> " + log + "\n[ \"$1\" = -w ] && exit 2\nexit 0\n");
    PrefixResult r = PreparePrefix(tools, prefix, {{4, "/dev/pts/9"}}, true, PrefixTimeouts(10s));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed, PrefixResult::Step::Ports);
    EXPECT_NE(r.error.find("wineserver -w: exit code 2"), std::string::npos) << r.error;
    // The recorded map still sends COM4 to the closed folder, and this is what makes the next
    // start try again.
    EXPECT_EQ(regText(readAll(prefix + "/tl310-ports.reg")).find("COM4\"=\"/dev/pts/9"), std::string::npos);
    // Once the server ends as it should, the next start applies the map.
    writeScript(root + "/wineserver", "exit 0\n");
    EXPECT_TRUE(PreparePrefix(tools, prefix, {{4, "/dev/pts/9"}}, true, PrefixTimeouts(10s)).ok);
    EXPECT_NE(regText(readAll(prefix + "/tl310-ports.reg")).find("COM4\"=\"/dev/pts/9"), std::string::npos);
}

TEST_F(PrefixTest, APrefixUnderAChineseFolderGetsItsPorts)
{
    // Replaces the path chosen in SetUp. Only the parent folder is made; the prefix itself is left
    // to PreparePrefix.
    prefix = root + "/用户/wine-prefix";
    ::mkdir((root + "/用户").c_str(), 0700);
    // For reg the third argument is the Windows path of the file. The script removes "Z:", turns
    // the backslashes round and copies the file out, which works only if the path arrived with its
    // characters intact.
    writeScript(root + "/wine", "printf '%s\\n' \"$*\" >> " + log +
                                    "\ncase \"$1\" in wineboot) touch \"$WINEPREFIX/system.reg\" ;;"
                                    " reg) cp \"$(printf '%s' \"$3\" | sed 's|^Z:||; s|\\\\|/|g')\" " +
                                    root + "/imported ;; esac\nexit 0\n");
    const PrefixResult r = PreparePrefix(tools, prefix, {{3, "/dev/pts/9"}}, true, PrefixTimeouts(10s));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(takeLog().find("\\用户\\wine-prefix\\tl310-ports.pending.reg"), std::string::npos);
    // Checks the copy the script took, so it covers the file handed to reg and not only the one
    // kept in the prefix.
    EXPECT_NE(regText(readAll(root + "/imported")).find("\"COM4\"=\"" + prefix + "/" + kClosedPortFolder + "\""),
              std::string::npos);
}

TEST_F(PrefixTest, AFailedWinebootEndsAtTheTimeOutAndLeavesNothingRunning)
{
    // With exec the sleep takes the place of the shell, so ending that one process ends it; a
    // sleep started as a child could outlive its shell.
    writeScript(root + "/wine", "exec sleep 30\n");
    const auto before = std::chrono::steady_clock::now();
    const PrefixResult r = PreparePrefix(tools, prefix, {}, true, PrefixTimeouts(300ms));
    EXPECT_FALSE(r.ok);
    // Well above the bound of 300 ms for a slow machine, yet far below the 30 s that the script
    // would take.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(PrefixNeedsCreating(prefix));
    // What the failed wineboot left running in the new prefix is ended.
    EXPECT_EQ(takeLog(), "wineserver -k\n");
    // So is it after a wineboot that ends without making the prefix.
    writeScript(root + "/wine", "exit 1\n");
    EXPECT_FALSE(PreparePrefix(tools, prefix, {}, true, PrefixTimeouts(10s)).ok);
    EXPECT_EQ(takeLog(), "wineserver -k\n");
}

} // namespace

namespace {

// Writes just enough of a PE file to be told apart by machine and magic. The word at 0x3C puts the
// PE header at 0x80; the machine follows the four signature bytes at 0x84, and the optional header
// starts after a file header of 20 bytes, at 0x98.
void writePe(const std::string &path, uint16_t machine, uint16_t magic)
{
    std::string b(0x200, '\0');
    b[0] = 'M', b[1] = 'Z', b[0x3C] = char(0x80);
    // The length is given because a string built from the literal alone would end at its first
    // null byte.
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    // Low byte first: 0x8664 is stored as 0x64, 0x86.
    b[0x84] = char(machine & 0xFF), b[0x85] = char(machine >> 8);
    b[0x94] = char(0xE0);
    b[0x96] = 0x02, b[0x97] = 0x21;
    b[0x98] = char(magic & 0xFF), b[0x99] = char(magic >> 8);
    std::ofstream(path, std::ios::binary) << b;
}

TEST(HostPlan, ChoosesHostWinePrefixOrSaysWhatIsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    for (const char *sub : {"/bin", "/lib", "/empty", "/hosts"})
        ::mkdir((root + sub).c_str(), 0755);
    writePe(root + "/x86.dll", 0x14c, 0x10b);
    writePe(root + "/x64.dll", 0x8664, 0x20b);
    // Has the same magic as the x64 file, so only the machine field can tell that no host fits it.
    writePe(root + "/arm.dll", 0xAA64, 0x20b);
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // \x escape.
    std::ofstream(root + "/lib.so") << "\x7F"
                                       "ELF";
    writeScript(root + "/bin/wine64", "");
    writeScript(root + "/lib/wine", "");
    // The host programs only have to be there: PlanHost picks them by name and they are not
    // started here.
    std::ofstream(root + "/hosts/tl310-dllhost-x86_64.exe") << "MZ";
    std::ofstream(root + "/hosts/tl310-dllhost-i686.exe") << "MZ";

    const WineSearch both{root + "/bin", {root + "/lib"}};
    const WineSearch only64{root + "/bin", {root + "/empty"}};
    const WineSearch none{root + "/empty", {root + "/empty"}};
    // The first folder has no host, so a plan that is Ready also proves that the search goes on to
    // the next one.
    const std::vector<std::string> hosts{root + "/empty", root + "/hosts"};
    using S = HostPlan::Status;
    struct Case {
        const char *file;
        WineSearch search;
        std::vector<std::string> hostDirs;
        S status;
    };
    // Each row spoils one thing, so the status names a single cause. A file that is absent gives
    // the same status as one that is no Windows library.
    const Case cases[] = {
        {"/x64.dll", both, hosts, S::Ready},
        {"/x86.dll", both, hosts, S::Ready},
        {"/x86.dll", only64, hosts, S::NeedsWine32},
        {"/x64.dll", none, hosts, S::NeedsWine64},
        {"/x64.dll", both, {root + "/empty"}, S::NoHost},
        {"/arm.dll", both, hosts, S::OtherMachine},
        {"/lib.so", both, hosts, S::NotWindows},
        {"/absent.dll", both, hosts, S::NotWindows},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlanHost(root + c.file, c.hostDirs, root + "/settings", "", c.search).status, c.status) << c.file;

    // The empty fourth argument means that the operator named no prefix: it is then placed under
    // the settings folder and belongs to the program.
    const HostPlan x86 = PlanHost(root + "/x86.dll", hosts, root + "/settings", "", both);
    EXPECT_EQ(x86.arch, WineArch::X86);
    EXPECT_EQ(x86.wine.loader, root + "/lib/wine");
    EXPECT_EQ(x86.hostExe, root + "/hosts/tl310-dllhost-i686.exe");
    EXPECT_EQ(x86.prefix, root + "/settings/wine-prefix");
    EXPECT_TRUE(x86.ownPrefix);
    const HostPlan x64 = PlanHost(root + "/x64.dll", hosts, root + "/settings", "/home/op/.wine", both);
    EXPECT_EQ(x64.wine.loader, root + "/bin/wine64");
    EXPECT_EQ(x64.hostExe, root + "/hosts/tl310-dllhost-x86_64.exe");
    EXPECT_EQ(x64.prefix, "/home/op/.wine");
    // False is what later keeps PreparePrefix from creating, changing or stopping anything in the
    // operator's prefix.
    EXPECT_FALSE(x64.ownPrefix);
    EXPECT_EQ(WineWindowsPath("/opt/tl310/Tessaline.dll"), "Z:\\opt\\tl310\\Tessaline.dll");
}

} // namespace
