// The bridge end to end under wine64: tl310-dllhost-x86_64.exe running the simulator built as a
// Windows DLL, the serial-port map reaching a pseudo-terminal, and each way a library or its host
// can fail. All these tests share one Wine prefix in the build folder (the first start makes it).
// Where wine64 or the cross-built files are absent the tests say so and are skipped. One more
// test runs the serial-port case through the i686 host under 32-bit Wine, in a prefix of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device/wine/BridgeLibrary.h"
#include "support/Wine32.h"

namespace {

using namespace std::chrono_literals;

std::string binaryDir()
{
    const char *bin = std::getenv("TL310_BINARY_DIR");
    return bin ? bin : "";
}

// Whether process `pid` holds `path` open.
bool holdsOpen(pid_t pid, const std::string &path)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = ::readdir(d)) {
        char target[4096];
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == path)
            found = true;
    }
    ::closedir(d);
    return found;
}

// A pseudo-terminal for the host's serial port, and the simulator's answers through it.
class PtyFixture : public ::testing::Test {
  protected:
    void openPty()
    {
        ::posix_openpt(O_RDWR); // keep the numbering of pseudo-terminals moving
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        pty = ::ptsname(master);
    }
    void TearDown() override
    {
        if (master >= 0)
            ::close(master);
    }

    // `lib` runs the simulator DLL with COM3 mapped to the pty.
    void expectSimulatorAnswersThroughPty(BridgeLibrary &lib)
    {
        // COM4 is not mapped: the library cannot open it, whatever /dev/ttyS3 this machine has.
        EXPECT_EQ(lib.OpenCommPort(4, 9600), -1);
        const int32_t h = lib.OpenCommPort(3, 9600);
        ASSERT_NE(h, -1);
        ASSERT_TRUE(lib.host().running());
        EXPECT_TRUE(holdsOpen(lib.host().pid(), pty));
        // The library's first byte on the port arrives at the other end of the pty.
        pollfd in{master, POLLIN, 0};
        ASSERT_EQ(::poll(&in, 1, 10000), 1);
        char byte = 0;
        ASSERT_EQ(::read(master, &byte, 1), 1);
        EXPECT_EQ(byte, 0x05);
        EXPECT_TRUE(lib.CallClock(h, 1));
        int32_t model = 0, flag = -1;
        double version = 0;
        EXPECT_TRUE(lib.GetClockModel(h, &model, &version, &flag));
        EXPECT_NE(model, 0);
        uint8_t block[16] = {};
        for (int i = 0; i < 16; ++i)
            block[i] = uint8_t(0xA0 + i);
        EXPECT_TRUE(lib.WriteCardMessage(h, block, 4 * 5 + 1));
        uint8_t back[16] = {};
        EXPECT_TRUE(lib.ReadCardMessage(h, back, 4 * 5 + 1));
        EXPECT_EQ(std::string(back, back + 16), std::string(block, block + 16));
        // The port handle is closed inside the host.
        lib.CloseHandle(h);
        EXPECT_FALSE(holdsOpen(lib.host().pid(), pty));
    }

    int master = -1;
    std::string pty;
};

class BridgeWine : public PtyFixture {
  protected:
    void SetUp() override
    {
        const std::string lib = binaryDir() + "/lib/";
        base.wine = FindWine(WineArch::X64, WineSearch{std::getenv("PATH") ? std::getenv("PATH") : ""});
        if (base.wine.loader.empty())
            GTEST_SKIP() << "wine64 is not installed (Debian package wine64): the bridge cannot run here";
        base.status = HostPlan::Status::Ready;
        base.arch = WineArch::X64;
        base.hostExe = lib + "tl310-dllhost-x86_64.exe";
        base.prefix = binaryDir() + "/wine-prefix-tests";
        base.ownPrefix = true;
        for (const char *f : {"tl310-dllhost-x86_64.exe", "Tessaline-sim-x86_64.dll", "Tessaline-crash-x86_64.dll"})
            if (::access((lib + f).c_str(), R_OK) != 0)
                GTEST_SKIP() << lib << f << " was not built (no MinGW-w64 cross compiler)";
        openPty();
    }
    HostPlan plan(const std::string &dll) const
    {
        HostPlan p = base;
        p.library = binaryDir() + "/lib/" + dll;
        return p;
    }
    // The call `f` fails with BridgeFailure naming the operation, the host is gone, within the time-out.
    template <class F> void expectFailure(BridgeLibrary &lib, const char *operation, const std::string &detail, F f)
    {
        const auto started = std::chrono::steady_clock::now();
        try {
            f();
            ADD_FAILURE() << operation << " did not fail";
        } catch (const BridgeFailure &e) {
            EXPECT_EQ(e.operation(), operation);
            EXPECT_EQ(e.library(), lib.path());
            EXPECT_NE(std::string(e.what()).find(detail), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, lib.host().callTimeout() + 10s);
        EXPECT_FALSE(lib.host().running());
    }

    HostPlan base;
};

TEST_F(BridgeWine, MappedComPortOpensThePtyInTheHostAndTheSimulatorAnswers)
{
    BridgeLibrary lib(plan("Tessaline-sim-x86_64.dll"), {{3, pty}});
    expectSimulatorAnswersThroughPty(lib);
}

// The program's prefix under a folder named in Chinese (a Chinese user name): the port map's
// registry file still reaches Wine, and the mapped port opens. Its own prefix, made on first run.
TEST_F(BridgeWine, APrefixUnderAChineseFolderGetsItsPortMap)
{
    HostPlan p = plan("Tessaline-sim-x86_64.dll");
    const std::string parent = binaryDir() + "/wine-prefix-tests-用户";
    ::mkdir(parent.c_str(), 0700);
    p.prefix = parent + "/wine-prefix";
    BridgeLibrary lib(p, {{3, pty}});
    expectSimulatorAnswersThroughPty(lib);
}

// The same through the i686 host with the simulator as a 32-bit DLL, in a prefix of its own.
// CTest runs it as device_bridgewine_i686: it is skipped, saying why, on a machine that cannot
// execute 32-bit x86 code; tools/run-i686 runs it under qemu-user, where a start takes a minute.
class BridgeWineI686 : public PtyFixture {
  protected:
    void SetUp() override
    {
        const std::string why =
            Wine32Unavailable(binaryDir() + "/lib", {"tl310-dllhost-i686.exe", "Tessaline-sim-i686.dll"}, &wine);
        if (!why.empty())
            GTEST_SKIP() << why;
        openPty();
    }
    WineTools wine;
};

TEST_F(BridgeWineI686, MappedComPortOpensThePtyInTheHostAndTheSimulatorAnswers)
{
    const char *path = std::getenv("PATH");
    HostPlan plan = PlanHost(binaryDir() + "/lib/Tessaline-sim-i686.dll", {binaryDir() + "/lib"}, binaryDir(), "",
                             WineSearch{path ? path : ""});
    ASSERT_EQ(plan.status, HostPlan::Status::Ready);
    ASSERT_EQ(plan.arch, WineArch::X86);
    plan.prefix = binaryDir() + "/wine-prefix-tests-i686";
    const PortMap ports{{3, pty}};
    PrepareWine32Prefix(plan.wine, plan.prefix, ports);
    ASSERT_FALSE(HasFatalFailure());
    TimedBridge lib(plan, ports);
    lib.host().setTimeoutFloor(kWine32CallFloor);
    expectSimulatorAnswersThroughPty(lib);
}

TEST_F(BridgeWine, CrashHangAndKilledHostEachEndTheHostAndTheNextCallStartsAfresh)
{
    char no[50], name[50];
    int32_t money, times, style;
    {
        BridgeLibrary lib(plan("Tessaline-crash-x86_64.dll"), {{1, pty}});
        const int32_t h = lib.OpenCommPort(1, 9600);
        ASSERT_NE(h, -1);
        expectFailure(lib, "ReadICCard", "ReadICCard raised exception 0xC0000005",
                      [&] { lib.ReadICCard(h, no, name, &money, &times, &style); });
        EXPECT_NE(lib.OpenCommPort(1, 9600), -1);
        EXPECT_TRUE(lib.host().running());
    }
    {
        BridgeLibrary lib(plan("Tessaline-hang-x86_64.dll"), {{1, pty}});
        lib.host().setTimeoutFloor(1000ms);
        int32_t h = lib.OpenCommPort(1, 9600);
        ASSERT_NE(h, -1);
        expectFailure(lib, "ReadICCard", "no answer", [&] { lib.ReadICCard(h, no, name, &money, &times, &style); });
        h = lib.OpenCommPort(1, 9600);
        ASSERT_NE(h, -1);
        // Killed while it hangs: told at once, long before the floor of 30 seconds.
        lib.host().setTimeoutFloor(30000ms);
        const pid_t pid = lib.host().pid();
        std::thread killer([pid] {
            std::this_thread::sleep_for(500ms);
            ::kill(pid, SIGKILL);
        });
        const auto started = std::chrono::steady_clock::now();
        expectFailure(lib, "ReadICCard", "ended", [&] { lib.ReadICCard(h, no, name, &money, &times, &style); });
        killer.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        EXPECT_NE(lib.OpenCommPort(1, 9600), -1);
    }
}

TEST_F(BridgeWine, ACallTheCodecRefusesEndsTheHostLikeAnyBridgeFailure)
{
    BridgeLibrary lib(plan("Tessaline-sim-x86_64.dll"), {{3, pty}});
    const int32_t h = lib.OpenCommPort(3, 9600);
    ASSERT_NE(h, -1);
    std::vector<char> text(2000);
    try {
        lib.ReadCardManyGroupChecks(h, text.data(), 2000, 1);
        ADD_FAILURE() << "no failure";
    } catch (const BridgeFailure &e) {
        EXPECT_EQ(e.fault().kind, HostFault::Kind::CodecError);
        EXPECT_EQ(e.operation(), "ReadCardManyGroupChecks");
        EXPECT_NE(std::string(e.what()).find("over 1024"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(lib.host().running());
}

// The processes still running (not zombies) that `keep` picks from their /proc entry.
template <class F> std::vector<pid_t> livingProcesses(F keep)
{
    std::vector<pid_t> found;
    DIR *d = ::opendir("/proc");
    while (dirent *e = d ? ::readdir(d) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && state != 'Z' &&
            keep(pid, static_cast<pid_t>(pgrp)))
            found.push_back(pid);
    }
    if (d)
        ::closedir(d);
    return found;
}

TEST_F(BridgeWine, AProgramKilledDuringAHangingCallTakesItsHostAndThePortWithIt)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(report[0]);
        BridgeLibrary lib(plan("Tessaline-hang-x86_64.dll"), {{1, pty}});
        const int32_t h = lib.OpenCommPort(1, 9600);
        const pid_t host = h == -1 ? 0 : lib.host().pid();
        if (::write(report[1], &host, sizeof host) != sizeof host || host == 0)
            ::_exit(1);
        char no[50], name[50];
        int32_t money, times, style;
        lib.ReadICCard(h, no, name, &money, &times, &style); // hangs for the 30-second floor
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t host = 0;
    ASSERT_EQ(::read(report[0], &host, sizeof host), static_cast<ssize_t>(sizeof host));
    ::close(report[0]);
    ASSERT_GT(host, 0);
    EXPECT_TRUE(holdsOpen(host, pty));
    std::this_thread::sleep_for(500ms); // well into the call
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    // Within a generous while nothing of the host's process group is left and nothing holds the port.
    auto leftovers = [&] {
        return livingProcesses([&](pid_t pid, pid_t group) { return group == host || holdsOpen(pid, pty); });
    };
    std::vector<pid_t> left = leftovers();
    for (int i = 0; i < 200 && !left.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        left = leftovers();
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << left.front();
}

// The library sees the program's ANSI code page, whether or not this machine has the Chinese
// locale (zh_TW is made in a private folder where the system lacks it), and GB2312 text steps by
// its double bytes.
TEST_F(BridgeWine, TheLibrarySeesTheProgramsAnsiCodePage)
{
    if (::access((binaryDir() + "/lib/Tessaline-acp-x86_64.dll").c_str(), R_OK) != 0)
        GTEST_SKIP() << "Tessaline-acp-x86_64.dll was not built";
    const std::pair<unsigned, const char *> cases[] = {{936, "ACP=936 CHARS=2"}, {950, "ACP=950 "}};
    for (const auto &c : cases) {
        HostPlan p = plan("Tessaline-acp-x86_64.dll");
        p.codePage = c.first;
        p.localeDir = binaryDir() + "/wine-locale-tests";
        BridgeLibrary lib(p, {});
        char text[100] = {};
        EXPECT_TRUE(lib.ReadManagerCard(0, text));
        EXPECT_EQ(std::string(text).rfind(c.second, 0), 0u) << text;
    }
    // The program's own locale is left as it was.
    EXPECT_EQ(std::getenv("LOCPATH"), nullptr);
}

TEST_F(BridgeWine, UnusableLibrariesAreNamedAtTheFirstCall)
{
    const std::string text = binaryDir() + "/wine-prefix-tests-not-a-dll.dll";
    std::ofstream(text) << "not a library\n";
    struct Case {
        std::string library;
        const char *detail;
    };
    const Case cases[] = {
        {"Tessaline-sim-incomplete-x86_64.dll", "the library lacks ReadCardManyGroupChecks"},
        {"Tessaline-sim-i686.dll", "the library cannot be loaded"},
        {"../wine-prefix-tests-not-a-dll.dll", "the library cannot be loaded"},
    };
    for (const auto &c : cases) {
        BridgeLibrary lib(plan(c.library), {});
        expectFailure(lib, "OpenCommPort", c.detail, [&] { lib.OpenCommPort(1, 9600); });
    }
}

} // namespace
