// libtessaline-bridge.so under the failing DLLs, loaded as any program would load it: each fault
// gives the library's failure value and the bridge's code, the caller lives on with its own
// SIGPIPE handling in place, and where the host died the next call starts a new one. Runs under
// wine64 in the settings folder the examples' tests use (build/solib-home); skipped, saying why,
// where wine64 or the cross-built files are missing.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device/VendorLibrary.h"
#include "device/wine/WineSetup.h"
#include "support/BuildPaths.h"
#include "support/Processes.h"
#include "tessaline-bridge.h"

namespace {

using namespace std::chrono_literals;

volatile sig_atomic_t g_sigpipes = 0;
void countSigpipe(int)
{
    g_sigpipes = g_sigpipes + 1;
}

// The processes this one started (the host under Wine).
std::vector<ProcessInfo> children()
{
    return ListProcesses([](const ProcessInfo &p) { return p.parent == ::getpid(); });
}

bool allZombies()
{
    for (const ProcessInfo &p : children()) {
        if (p.state != 'Z')
            return false;
    }
    return true;
}

struct Bridge {
    std::unique_ptr<VendorLibrary> lib;
    void *module = nullptr;
    decltype(&TessalineBridgeErrorText) errorText = nullptr;
    decltype(&TessalineBridgeRelease) release = nullptr;
};

enum class Fault { None, Kill, KillBetweenCalls };

struct Case {
    const char *what;
    std::string dll;       // in the build's lib folder, unless absolute
    bool failsAtOpen;      // else OpenCommPort works and ReadICCard fails
    int32_t code;          // what GetRecentErrCode then answers
    const char *detail;    // part of TessalineBridgeErrorText
    const char *timeoutMs; // TESSALINE_CALL_TIMEOUT
    Fault fault;
};

class BridgeSolib : public ::testing::Test {
  protected:
    void SetUp() override
    {
        lib = BuiltLibraryDir();
        if (FindWine(WineArch::X64, WineSearch{std::getenv("PATH") ? std::getenv("PATH") : ""}).loader.empty())
            GTEST_SKIP() << "wine64 is not installed (Debian package wine64): the bridge cannot run here";
        for (const char *f : {"libtessaline-bridge.so", "tl310-dllhost-x86_64.exe", "Tessaline-sim-x86_64.dll",
                              "Tessaline-crash-x86_64.dll", "Tessaline-hang-x86_64.dll",
                              "Tessaline-sim-incomplete-x86_64.dll", "Tessaline-sim-i686.dll"})
            if (::access((lib + "/" + f).c_str(), R_OK) != 0)
                GTEST_SKIP() << lib << "/" << f << " was not built (no MinGW-w64 cross compiler)";
        // COM1 leads to a pseudo-terminal through the settings, as the program's [Ports] would.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string home = lib + "/../solib-home";
        ::mkdir(home.c_str(), 0700);
        std::ofstream(home + "/tl310.ini") << "[Ports]\nCOM1=" << ::ptsname(master) << "\n";
        ::setenv("TL310_HOME", home.c_str(), 1);
        ::unsetenv("WINEPREFIX");
        ::unsetenv("TL310_DEVICE_LIBRARY");

        VendorLoadResult loaded = LoadVendorLibrary(lib + "/libtessaline-bridge.so");
        ASSERT_EQ(loaded.status, VendorLoadResult::Status::Loaded) << loaded.message;
        bridge.lib = std::move(loaded.library);
        bridge.module = ::dlopen((lib + "/libtessaline-bridge.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(bridge.module, nullptr);
        bridge.errorText =
            reinterpret_cast<decltype(bridge.errorText)>(::dlsym(bridge.module, "TessalineBridgeErrorText"));
        bridge.release = reinterpret_cast<decltype(bridge.release)>(::dlsym(bridge.module, "TessalineBridgeRelease"));
        ASSERT_TRUE(bridge.errorText && bridge.release);

        struct sigaction count {};
        count.sa_handler = countSigpipe;
        sigemptyset(&count.sa_mask);
        ASSERT_EQ(::sigaction(SIGPIPE, &count, &callersSigpipe), 0);
    }
    void TearDown() override
    {
        if (bridge.release)
            bridge.release();
        if (bridge.module)
            ::dlclose(bridge.module);
        ::sigaction(SIGPIPE, &callersSigpipe, nullptr);
        if (master >= 0)
            ::close(master);
    }

    // The caller's SIGPIPE handler is still its own, SIGPIPE is not blocked, none arrived.
    void expectSigpipeUntouched(const char *what)
    {
        struct sigaction now {};
        ::sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &countSigpipe) << what;
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << what;
        EXPECT_EQ(g_sigpipes, 0) << what;
    }

    // A fresh bridge to the simulator DLL, its COM1 open and the issuer called.
    void connectSimulator(int32_t *h)
    {
        ::setenv("TESSALINE_DLL", (lib + "/Tessaline-sim-x86_64.dll").c_str(), 1);
        ::unsetenv("TESSALINE_CALL_TIMEOUT");
        bridge.release();
        *h = bridge.lib->OpenCommPort(1, 9600);
        ASSERT_NE(*h, -1) << bridge.errorText();
        ASSERT_TRUE(bridge.lib->CallClock(*h, 1));
    }

    std::string lib;
    int master = -1;
    Bridge bridge;
    struct sigaction callersSigpipe {};
};

TEST_F(BridgeSolib, EachFaultGivesTheFailureValueAndTheBridgesCodeAndTheCallerLivesOn)
{
    const std::string notADll = lib + "/../solib-home/not-a-dll.dll";
    std::ofstream(notADll) << "not a library\n";
    const bool wine32 =
        !FindWine(WineArch::X86, WineSearch{std::getenv("PATH") ? std::getenv("PATH") : ""}).loader.empty();
    std::vector<Case> cases = {
        {"crash", "Tessaline-crash-x86_64.dll", false, TESSALINE_BRIDGE_HOST_FAILED, "raised exception 0xC0000005",
         "30000", Fault::None},
        {"hang", "Tessaline-hang-x86_64.dll", false, TESSALINE_BRIDGE_HOST_FAILED, "no answer", "1000", Fault::None},
        {"kill", "Tessaline-hang-x86_64.dll", false, TESSALINE_BRIDGE_HOST_FAILED, "ended", "60000", Fault::Kill},
        // Killed while idle: the next call writes to a pipe nobody reads.
        {"killed between calls", "Tessaline-sim-x86_64.dll", false, TESSALINE_BRIDGE_HOST_FAILED, "ReadICCard", "30000",
         Fault::KillBetweenCalls},
        {"missing function", "Tessaline-sim-incomplete-x86_64.dll", true, TESSALINE_BRIDGE_HOST_FAILED,
         "lacks ReadCardManyGroupChecks", "30000", Fault::None},
        {"not a DLL", notADll, true, TESSALINE_BRIDGE_NOT_WINDOWS, "not a Windows library", "30000", Fault::None},
        {"no file", lib + "/no-such-Tessaline.dll", true, TESSALINE_BRIDGE_NO_LIBRARY, "no library at", "30000",
         Fault::None},
        {"relative path", "Tessaline-sim-x86_64.dll-relative", true, TESSALINE_BRIDGE_NO_LIBRARY, "not absolute",
         "30000", Fault::None},
    };
    // A 32-bit DLL where no 32-bit Wine is installed; with one, the 32-bit host would run it.
    if (!wine32)
        cases.push_back({"wrong bitness", "Tessaline-sim-i686.dll", true, TESSALINE_BRIDGE_NO_WINE, "needs 32-bit Wine",
                         "30000", Fault::None});
    DeviceLibrary &dev = *bridge.lib;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dll = c.dll;
        if (dll == "Tessaline-sim-x86_64.dll-relative")
            dll = "Tessaline-sim-x86_64.dll";
        else if (dll[0] != '/')
            dll = lib + "/" + dll;
        ::setenv("TESSALINE_DLL", dll.c_str(), 1);
        ::setenv("TESSALINE_CALL_TIMEOUT", c.timeoutMs, 1);
        bridge.release();

        char no[50], name[50];
        int32_t money = 0, times = 0, style = 0;
        int32_t h = dev.OpenCommPort(1, 9600);
        if (c.failsAtOpen) {
            EXPECT_EQ(h, -1);
            // A boolean call fails the same way and leaves the same code.
            EXPECT_FALSE(dev.CallClock(h, 1));
        } else {
            ASSERT_NE(h, -1) << bridge.errorText();
            EXPECT_EQ(dev.GetRecentErrCode(), 0 /* the simulator's own: no failure */);
            std::thread killer;
            if (c.fault == Fault::Kill)
                killer = std::thread([] {
                    std::this_thread::sleep_for(500ms);
                    for (const ProcessInfo &p : children())
                        ::kill(p.pid, SIGKILL);
                });
            if (c.fault == Fault::KillBetweenCalls) {
                for (const ProcessInfo &p : children())
                    ::kill(p.pid, SIGKILL);
                // Dead, not yet reaped: its end of the pipe is closed.
                while (!children().empty() && !allZombies())
                    std::this_thread::sleep_for(10ms);
            }
            EXPECT_FALSE(dev.ReadICCard(h, no, name, &money, &times, &style));
            if (killer.joinable())
                killer.join();
        }
        EXPECT_EQ(dev.GetRecentErrCode(), c.code);
        EXPECT_NE(std::string(bridge.errorText()).find(c.detail), std::string::npos) << bridge.errorText();
        expectSigpipeUntouched(c.what);
        if (!c.failsAtOpen) {
            // The host ended with the fault; the next call has a new one, and the code is the DLL's again.
            h = dev.OpenCommPort(1, 9600);
            EXPECT_NE(h, -1) << bridge.errorText();
            EXPECT_TRUE(dev.CallClock(h, 1));
            EXPECT_LT(dev.GetRecentErrCode(), TESSALINE_BRIDGE_NO_LIBRARY);
            EXPECT_STREQ(bridge.errorText(), "");
            expectSigpipeUntouched(c.what);
        }
    }
}

// Over the wire's bounds nothing is sent, and the DLL never sees a cut text.
TEST_F(BridgeSolib, TextsAndBuffersOverTheWiresBoundsAreRefusedWithTheirCode)
{
    DeviceLibrary &dev = *bridge.lib;
    int32_t h = -1;
    connectSimulator(&h);
    ASSERT_FALSE(HasFatalFailure());
    const std::string longest(1023, '7'), over(1024, '7');
    char text[2048];
    struct Case {
        const char *what;
        std::function<bool()> call;
        const char *detail;
    };
    const Case cases[] = {
        {"card number of 1024 bytes", [&] { return dev.SetManagerCard(h, over.c_str()); }, "longer than 1023"},
        {"group text of 1024 bytes", [&] { return dev.WriteCardManyGroupChecks(h, over.c_str(), 8); },
         "longer than 1023"},
        {"buffer of 1025 bytes", [&] { return dev.ReadCardManyGroupChecks(h, text, 1025, 8); }, "is over 1024"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(dev.GetRecentErrCode(), TESSALINE_BRIDGE_TOO_LONG) << c.what;
        EXPECT_NE(std::string(bridge.errorText()).find(c.detail), std::string::npos) << bridge.errorText();
    }
    // The refusal ended the host, as any failure of the bridge does: the port is opened again.
    // At the bound the call reaches the DLL, whose own answer is the code.
    connectSimulator(&h);
    ASSERT_FALSE(HasFatalFailure());
    dev.SetManagerCard(h, longest.c_str());
    EXPECT_LT(dev.GetRecentErrCode(), TESSALINE_BRIDGE_NO_LIBRARY);
    EXPECT_TRUE(dev.DisConnectClock(h));
    expectSigpipeUntouched("bounds");
}

// A child made by fork() leaves the parent's host alone, even when it ends the bridge: the
// parent's port still answers afterwards.
TEST_F(BridgeSolib, AForkedChildNeverEndsTheParentsHost)
{
    DeviceLibrary &dev = *bridge.lib;
    int32_t h = -1;
    connectSimulator(&h);
    ASSERT_FALSE(HasFatalFailure());
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        bridge.release();
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(dev.CallClock(h, 1)) << bridge.errorText();
    EXPECT_TRUE(dev.DisConnectClock(h)) << bridge.errorText();
}

// Calls from several threads at once are taken one at a time over the one host: every one of
// them is answered, none breaks another's frame.
TEST_F(BridgeSolib, CallsFromSeveralThreadsAreEachAnswered)
{
    DeviceLibrary &dev = *bridge.lib;
    int32_t h = -1;
    connectSimulator(&h);
    ASSERT_FALSE(HasFatalFailure());
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                int32_t model = 0, flag = 0;
                double version = 0;
                if (dev.GetClockModel(h, &model, &version, &flag) && model != 0)
                    ++answered;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(answered, 100) << bridge.errorText();
    EXPECT_TRUE(dev.DisConnectClock(h)) << bridge.errorText();
}

} // namespace
