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
#include <sys/wait.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device/wine/BridgeLibrary.h"
#include "device/wine/WineSetup.h"
#include "support/Processes.h"
#include "support/Wine32.h"

namespace {

using namespace std::chrono_literals;

// What MessageBoxA returns for its OK button (IDOK of the Windows headers).
constexpr int32_t kBoxOk = 1;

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
        // The port handle is closed inside the host, and the library notices it at its next call.
        lib.CloseHandle(h);
        EXPECT_FALSE(holdsOpen(lib.host().pid(), pty));
        EXPECT_FALSE(lib.ReadCardMessage(h, back, 4 * 5 + 1));
        EXPECT_FALSE(lib.CallClock(h, 1));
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
    // The prefix made and its port map set to the pty, for a host started by hand.
    void prepareWithPty(const HostPlan &p)
    {
        BridgeLibrary warm(p, {{1, pty}});
        ASSERT_NE(warm.OpenCommPort(1, 9600), -1);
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
        return ListProcesses(
            [&](const ProcessInfo &p) { return p.state != 'Z' && (p.group == host || holdsOpen(p.pid, pty)); });
    };
    std::vector<ProcessInfo> left = leftovers();
    for (int i = 0; i < 200 && !left.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        left = leftovers();
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << left.front().pid;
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

// The host started by hand, spoken to frame by frame.
class RawHost {
  public:
    explicit RawHost(const HostPlan &p)
    {
        ChildProcess::Options options;
        options.argv = {p.wine.loader, p.hostExe, WineWindowsPath(p.library)};
        options.setEnv = WineEnvironment(p.prefix);
        std::string error;
        started = child.start(options, &error);
        EXPECT_TRUE(started) << error;
    }
    bool send(const wire::Bytes &frame)
    {
        return child.writeAll(frame.data(), frame.size(), std::chrono::steady_clock::now() + 60s) ==
               ChildProcess::Io::Ok;
    }
    bool read(wire::Bytes *frame)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        frame->assign(wire::kHeaderSize, 0);
        if (child.readExact(frame->data(), wire::kHeaderSize, deadline) != ChildProcess::Io::Ok)
            return false;
        size_t total = 0;
        if (!framing.frameLength(frame->data(), &total))
            return false;
        frame->resize(total);
        return child.readExact(frame->data() + wire::kHeaderSize, total - wire::kHeaderSize, deadline) ==
               ChildProcess::Io::Ok;
    }

    ChildProcess child;
    const HostFraming framing = WireFraming();
    bool started = false;
};

// A host refuses a program of another build by its greeting, naming both sides' figures, and ends.
TEST_F(BridgeWine, TheHostRefusesAProgramOfAnotherBuild)
{
    const HostPlan p = plan("Tessaline-sim-x86_64.dll");
    ASSERT_NO_FATAL_FAILURE(prepareWithPty(p));
    RawHost host(p);
    ASSERT_TRUE(host.started);
    const wire::Hello other{wire::kVersion, wire::kTableFingerprint ^ 0x100};
    ASSERT_TRUE(host.send(wire::EncodeHello(other.version, other.fingerprint)));
    wire::Bytes reply;
    ASSERT_TRUE(host.read(&reply));
    const std::optional<wire::RemoteError> e = wire::DecodeError(reply.data(), reply.size());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, wire::ErrVersion);
    EXPECT_EQ(e->message, wire::VersionMismatch({wire::kVersion, wire::kTableFingerprint}, other));
    const int status = host.child.finish(30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

// The program gone while the library hangs in a call (killed with its window frozen): the host
// sees its input end and ends itself at once, with the serial port it held.
TEST_F(BridgeWine, TheHostEndsItselfWhenTheProgramGoesDuringACall)
{
    const HostPlan p = plan("Tessaline-hang-x86_64.dll");
    ASSERT_NO_FATAL_FAILURE(prepareWithPty(p));
    RawHost host(p);
    ASSERT_TRUE(host.started);
    ASSERT_TRUE(host.send(host.framing.hello));
    wire::Bytes reply;
    ASSERT_TRUE(host.read(&reply));
    ASSERT_EQ(host.framing.checkHello(reply), "");
    // ReadICCard never returns in this library.
    struct Card {
        int32_t h = 1;
        char no[50] = {}, name[50] = {};
        int32_t money = 0, times = 0, style = 0;
        char *noP = no, *nameP = name;
        int32_t *moneyP = &money, *timesP = &times, *styleP = &style;
    } card;
    const void *slots[] = {&card.h, &card.noP, &card.nameP, &card.moneyP, &card.timesP, &card.styleP};
    ASSERT_TRUE(host.send(wire::EncodeCall(deviceops::Op::ReadICCard, slots)));
    std::this_thread::sleep_for(500ms); // the call is under way
    // finish() closes the host's input, then waits for it to end by itself (else kills it: -1).
    const int status = host.child.finish(30s);
    ASSERT_NE(status, -1) << "the host did not end by itself";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
}

// Windows need a display: Wine draws through X. CTest runs these cases as device_bridgewine_display
// on a private Xvfb; elsewhere they are skipped without one.
class BridgeWineDisplay : public BridgeWine {
  protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display: the library's windows need one (tests/desktop/run-on-xvfb)";
        BridgeWine::SetUp();
    }
};

// Libraries that do what a library written for a Windows GUI program may do, one table: each
// outcome is what the operator should get.
TEST_F(BridgeWine, WhatALibraryDoesInTheHostEndsAsItShould)
{
    struct Card {
        char no[50] = {}, name[50] = {};
        int32_t money = 0, times = 0, style = 0;
        bool read(BridgeLibrary &lib, int32_t h) { return lib.ReadICCard(h, no, name, &money, &times, &style); }
    };
    auto readEx = [](BridgeLibrary &lib, int32_t h) {
        char no[50], name[50], pwd[12];
        int32_t v[10] = {};
        return lib.ReadICCardEx(h, no, name, pwd, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
    };
    struct Case {
        const char *fault;
        // Empty: the calls work, `works` holds for the card read. Else the card read (or, with
        // failsAt "OpenCommPort", the first call) fails with these words and this remote code.
        const char *failsAt;
        const char *detail;
        uint32_t remoteCode;
        const char *readAs = "";
    };
    const Case cases[] = {
        {"print", "", "", 0, "printed"},
        {"overrun", "ReadICCard", "ReadICCard wrote past the buffer cardNo of 50 bytes", wire::ErrOverrun},
        {"exit", "ReadICCard", "", 0},
        {"filter", "ReadICCard", "ReadICCard raised exception 0xC0000005", wire::ErrCrashed},
        {"slow", "", "", 0, "slow"},
        {"absent", "OpenCommPort", "it needs tl310-absent.dll, which cannot be loaded", wire::ErrLoad},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        BridgeLibrary lib(plan(std::string("Tessaline-") + c.fault + "-x86_64.dll"), {{1, pty}});
        int32_t h = -1;
        auto run = [&] {
            h = lib.OpenCommPort(1, 9600);
            ASSERT_NE(h, -1);
            readEx(lib, h); // the filter's library installs its own filter again here
            Card card;
            EXPECT_TRUE(card.read(lib, h));
            EXPECT_STREQ(card.no, c.readAs);
        };
        if (!*c.failsAt) {
            run();
            EXPECT_TRUE(lib.host().running());
            continue;
        }
        try {
            run();
            ADD_FAILURE() << "no failure";
        } catch (const BridgeFailure &e) {
            EXPECT_EQ(e.operation(), c.failsAt);
            EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
            EXPECT_EQ(e.remoteCode(), c.remoteCode) << e.what();
        }
        EXPECT_FALSE(lib.host().running());
    }
}

// A library's hidden window and timers made in one call get their messages between calls, as
// in the Windows program the library was written for.
TEST_F(BridgeWineDisplay, TheLibrarysTimersTickBetweenCalls)
{
    BridgeLibrary lib(plan("Tessaline-timer-x86_64.dll"), {{1, pty}});
    const int32_t h = lib.OpenCommPort(1, 9600);
    ASSERT_NE(h, -1);
    char no[50], name[50], pwd[12];
    int32_t v[10] = {};
    ASSERT_TRUE(
        lib.ReadICCardEx(h, no, name, pwd, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]));
    // Timers of 20 ms: a second between the calls is many ticks however busy the machine is.
    std::this_thread::sleep_for(1s);
    int32_t windowTicks = 0, threadTicks = 0, style = 0;
    ASSERT_TRUE(lib.ReadICCard(h, no, name, &windowTicks, &threadTicks, &style));
    EXPECT_GT(windowTicks, 0) << "the hidden window's timer";
    EXPECT_GT(threadTicks, 0) << "the thread's timer";
}

// The library's own message box waits for the operator: the call's time-out is held while it is
// up, however long that is, and runs again in full once it is gone.
TEST_F(BridgeWineDisplay, ACallIsNotEndedWhileTheLibrarysBoxWaitsForTheOperator)
{
    BridgeLibrary lib(plan("Tessaline-box-x86_64.dll"), {{1, pty}});
    lib.host().setTimeoutFloor(1000ms);
    const int32_t h = lib.OpenCommPort(1, 9600);
    ASSERT_NE(h, -1);
    // The box stays 8 s, beyond the call's time-out.
    ASSERT_LT(lib.host().callTimeout(), 8s);
    char no[50], name[50];
    int32_t answer = 0, times = 0, style = 0;
    EXPECT_TRUE(lib.ReadICCard(h, no, name, &answer, &times, &style));
    EXPECT_EQ(answer, kBoxOk);
    EXPECT_TRUE(lib.host().running());
    // The next call has its own time-out again.
    EXPECT_TRUE(lib.CallClock(h, 1));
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
