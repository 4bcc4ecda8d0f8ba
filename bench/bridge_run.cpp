// The bridge to a Windows library against the simulator in the program's own process: the same
// card write and sector read, serial timing on at 115200 baud, once through the simulator linked
// in and once through tl310-dllhost-x86_64.exe under wine64 running the simulator built as a
// Windows DLL (Tessaline-sim-x86_64.dll, its timing switched on by TL310_SIM_SERIAL_TIMING=1,
// COM1 mapped to a pseudo-terminal):
//
//   tl310-bench-bridge LIBDIR PREFIX [ROUNDS [STARTS]]     (31 rounds and 5 starts unless given)
//
// LIBDIR holds the cross-built host and DLL; PREFIX is the Wine prefix (made on the first run,
// which is timed and reported apart). Each round does, on each backend in turn (the order
// swapped every round), what the window's card write does on a newer model (ReadICCard,
// ReadICCardEx, WriteICCardEx, SetClockState) and what its sector read does (the four blocks of
// sector 5); the medians of the two backends are compared. Then STARTS times a fresh
// BridgeLibrary on the existing prefix until its first call (OpenCommPort) is answered: once
// right after the last host ended, with Wine's server still running, and once after the server
// has gone, which is what the program's first connection of a session meets.
//
// Prints key=value lines: prefix_created, prefix_ms, rounds, inproc_write_ms, bridge_write_ms,
// inproc_read_ms, bridge_read_ms, inproc_ms and bridge_ms (medians of the per-round sums), ratio
// (bridge / in-process), write_ratio, read_ratio, call_untimed_bridge_us and
// call_untimed_inproc_us (one block read with the timing off, median of 201: the bridge's own cost
// of a call), pipe_echo_us and pipe_echo_blocking_us (its counterpart: 32 bytes to
// tl310-pipe-echo-x86_64.exe under wine64 and back, median of 201, read as the bridge reads its
// answers and with a read that sleeps at once), starts, start_server_running_ms, start_server_gone_ms,
// start_after_program_start_ms (the server started as the program does at its start, server_warm_up_ms what that took),
// start_after_idle_ms (8 s after the last host ended), connect_after_start_ahead_ms (the first
// connect of a session once the program has started the host ahead) (medians). Where wine64 or
// the cross-built files are missing it prints only skipped=<why> and exits with 0. Exits with 1 when a call failed.
#include "Timing.h"
#include "device/simulator/SimulatedIssuer.h"
#include "device/wine/BridgeLibrary.h"
#include "device/wine/ChildProcess.h"
#include "device/wine/HostPlan.h"
#include "device/wine/WineHost.h"
#include "device/wine/WineSetup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kBaud = 115200;
constexpr int32_t kSector = 5;
// "张三" in the program's code page, as the window passes a name.
const char kName[] = "\xD5\xC5\xC8\xFD";

bool failed = false;

void check(bool ok, const char *what)
{
    if (!ok) {
        failed = true;
        std::fprintf(stderr, "%s failed\n", what);
    }
}

// Opens the port at 115200 and calls the issuer, as the window's connection does; the issuer
// (which starts at 9600) is moved to 115200 first through a connection at its own rate.
int32_t connect(DeviceLibrary &lib)
{
    int32_t h = lib.OpenCommPort(SimulatedIssuer::kPort, SimulatedIssuer::kDefaultBaud);
    check(h != -1 && h != 0, "OpenCommPort at 9600");
    check(lib.CallClock(h, SimulatedIssuer::kDefaultMachineNo), "CallClock at 9600");
    check(lib.SetClockBaudRate(h, kBaud), "SetClockBaudRate");
    lib.CloseHandle(h);

    h = lib.OpenCommPort(SimulatedIssuer::kPort, kBaud);
    check(h != -1 && h != 0, "OpenCommPort at 115200");
    lib.SetClockModel(h, 0, 1.0, 0);
    check(lib.CallClock(h, SimulatedIssuer::kDefaultMachineNo), "CallClock at 115200");
    int32_t model = 0, flag = 0;
    double version = 0;
    check(lib.GetClockModel(h, &model, &version, &flag), "GetClockModel");
    return h;
}

// The window's card write on a newer model: the card looked for, its extras read, the holder
// record written, the issuer's state set after the beep.
double cardWrite(DeviceLibrary &lib, int32_t h, int round)
{
    const std::string cardNo = std::to_string(10000 + round);
    char no[50] = {}, name[50] = {}, overPwd[12] = {};
    int32_t money = 0, times = 0, style = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, groupPos = -1, groupId = 0;
    const auto t0 = Clock::now();
    check(lib.ReadICCard(h, no, name, &money, &times, &style), "ReadICCard");
    check(lib.ReadICCardEx(h, no, name, overPwd, &money, &times, &r1, &r2, &r3, &r4, &r5, &groupPos, &groupId, &style),
          "ReadICCardEx");
    char emptyPwd[12] = {};
    check(lib.WriteICCardEx(h, cardNo.c_str(), kName, emptyPwd, 123, 9, r1, r2, r3, r4, r5, groupPos, 0, 0, 0),
          "WriteICCardEx");
    lib.SetClockState(h, 2);
    return msBetween(t0, Clock::now());
}

// The window's sector read: the four blocks of one sector.
double sectorRead(DeviceLibrary &lib, int32_t h)
{
    uint8_t buffer[100];
    const auto t0 = Clock::now();
    for (int b = 0; b < 4; ++b)
        check(lib.ReadCardMessage(h, buffer, kSector * 4 + b), "ReadCardMessage");
    return msBetween(t0, Clock::now());
}

struct Backend {
    explicit Backend(DeviceLibrary &l) : lib(l) {}
    DeviceLibrary &lib;
    int32_t h = 0;
    std::vector<double> write, read, sum;
    void round(int r)
    {
        const double w = cardWrite(lib, h, r);
        const double s = sectorRead(lib, h);
        write.push_back(w);
        read.push_back(s);
        sum.push_back(w + s);
    }
};

// The prefix's server ended: the program keeps it running long after the last host.
void waitForServer(const HostPlan &plan)
{
    ChildProcess::Options kill;
    kill.argv = {plan.wine.wineserver, "-k"};
    kill.setEnv = WineEnvironment(plan.prefix);
    RunToEnd(kill, std::chrono::seconds(60), nullptr);
    WaitForWineServer(plan.wine, plan.prefix, std::chrono::seconds(60));
}

// A fresh bridge until its first call is answered.
double startUp(const HostPlan &plan, const PortMap &ports)
{
    BridgeLibrary lib(plan, ports);
    const auto t0 = Clock::now();
    const int32_t h = lib.OpenCommPort(SimulatedIssuer::kPort, kBaud);
    const double ms = msBetween(t0, Clock::now());
    check(h != -1 && h != 0, "OpenCommPort of a fresh host");
    if (h != -1 && h != 0)
        lib.CloseHandle(h);
    return ms;
}

// What the operator waits for at the first connect of a session: the program starts the host once
// its window is up (BridgeLibrary::startHostAhead), and the connect then finds it running.
double connectAfterStartAhead(const HostPlan &plan, const PortMap &ports)
{
    BridgeLibrary lib(plan, ports);
    check(lib.startHostAhead(), "the host started ahead");
    const auto t0 = Clock::now();
    const int32_t h = lib.OpenCommPort(SimulatedIssuer::kPort, kBaud);
    const double ms = msBetween(t0, Clock::now());
    check(h != -1 && h != 0, "OpenCommPort of a host started ahead");
    if (h != -1 && h != 0)
        lib.CloseHandle(h);
    return ms;
}

constexpr int kCallSamples = 201;

// A bare pipe round trip under wine64, what a call through the bridge cannot beat: 32 bytes (about
// a block read's call and its answer) written to the echo program and read back through
// ChildProcess, as the bridge's host is reached, with `spin` as the bridge looks for its answers
// or 0 for a read that sleeps at once. The median of 201 after 50 unmeasured.
double pipeRoundTripUs(const HostPlan &plan, const std::string &echoExe, std::chrono::microseconds spin)
{
    ChildProcess::Options options;
    options.argv = {plan.wine.loader, echoExe};
    options.setEnv = WineEnvironment(plan.prefix);
    options.unsetEnv = WineUnsetEnvironment();
    options.readSpin = spin;
    ChildProcess echo;
    std::string error;
    if (!echo.start(options, &error))
        throw std::runtime_error("the pipe echo did not start: " + error);
    std::vector<char> message(32, 'x'), back(message.size());
    std::vector<double> trips;
    for (int i = 0; i < 50 + kCallSamples; ++i) {
        const auto t0 = Clock::now();
        const auto deadline = t0 + std::chrono::seconds(60);
        if (echo.writeAll(message.data(), message.size(), deadline) != ChildProcess::Io::Ok ||
            echo.readExact(back.data(), back.size(), deadline) != ChildProcess::Io::Ok)
            throw std::runtime_error("the pipe echo did not answer");
        if (i >= 50)
            trips.push_back(msBetween(t0, Clock::now()) * 1000);
    }
    echo.finish(std::chrono::seconds(5));
    return median(trips);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LIBDIR PREFIX [ROUNDS [STARTS]]\n", argv[0]);
        return 2;
    }
    const std::string libDir = argv[1];
    const std::string prefix = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 31;
    const int starts = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    for (const char *f : {"tl310-dllhost-x86_64.exe", "Tessaline-sim-x86_64.dll", "tl310-pipe-echo-x86_64.exe"})
        if (::access((libDir + "/" + f).c_str(), R_OK) != 0) {
            std::printf("skipped=%s/%s was not built (no MinGW-w64 cross compiler)\n", libDir.c_str(), f);
            return 0;
        }
    const char *path = std::getenv("PATH");
    HostPlan plan =
        PlanHost(libDir + "/Tessaline-sim-x86_64.dll", {libDir}, libDir + "/..", "", WineSearch{path ? path : ""});
    if (plan.status == HostPlan::Status::NeedsWine64) {
        std::printf("skipped=wine64 is not installed (Debian package wine64)\n");
        return 0;
    }
    if (plan.status != HostPlan::Status::Ready) {
        std::fprintf(stderr, "the host cannot run the simulator's DLL here (plan status %d)\n", int(plan.status));
        return 1;
    }
    plan.prefix = prefix;

    // COM1 leads to a pseudo-terminal, which the DLL opens as its serial port.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const PortMap ports{{SimulatedIssuer::kPort, ::ptsname(master)}};
    // Read by the DLL when it is first called; the host inherits the environment through Wine.
    ::setenv("TL310_SIM_SERIAL_TIMING", "1", 1);

    // The prefix is made before anything is measured, with more time than the program gives
    // wineboot: with the 32-bit Wine installed beside wine64 it also sets up the 32-bit side,
    // which is slow on a loaded machine. Wine's server is waited for, as it finishes the setup
    // after wineboot has returned.
    const bool creating = PrefixNeedsCreating(prefix);
    double prefixMs = 0;
    if (creating) {
        std::fprintf(stderr, "  making the Wine prefix %s first (minutes; not measured)\n", prefix.c_str());
        std::fflush(stderr);
        const auto t0 = Clock::now();
        const PrefixResult made =
            PreparePrefix(plan.wine, prefix, ports, plan.ownPrefix, PrefixTimeouts(std::chrono::minutes(20)));
        waitForServer(plan);
        prefixMs = msBetween(t0, Clock::now());
        if (!made.ok) {
            std::fprintf(stderr, "the Wine prefix was not made: %s\n", made.error.c_str());
            return 1;
        }
    }
    // A first host, not measured, writes the port map when it changed and loads Wine's files
    // into the page cache.
    try {
        BridgeLibrary lib(plan, ports);
        lib.GetRecentErrCode();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the host did not start: %s\n", e.what());
        return 1;
    }
    std::printf("prefix_created=%d\nprefix_ms=%.0f\n", creating ? 1 : 0, prefixMs);

    int rc = 0;
    try {
        SimulatedIssuer sim;
        sim.setSerialTiming(true);
        BridgeLibrary bridge(plan, ports);
        Backend inproc(sim), wine(bridge);
        inproc.h = connect(sim);
        wine.h = connect(bridge);
        // One round of each unmeasured, so that neither pays its first-use costs in the figures.
        cardWrite(sim, inproc.h, 0);
        cardWrite(bridge, wine.h, 0);
        sectorRead(sim, inproc.h);
        sectorRead(bridge, wine.h);
        for (int r = 1; r <= rounds; ++r) {
            Backend &first = r % 2 ? inproc : wine;
            Backend &second = r % 2 ? wine : inproc;
            first.round(r);
            second.round(r);
        }
        sim.CloseHandle(inproc.h);
        bridge.CloseHandle(wine.h);
        const double in = median(inproc.sum), br = median(wine.sum);
        const double inW = median(inproc.write), brW = median(wine.write);
        const double inR = median(inproc.read), brR = median(wine.read);
        std::printf("rounds=%d\ninproc_write_ms=%.2f\nbridge_write_ms=%.2f\ninproc_read_ms=%.2f\nbridge_read_ms=%.2f\n"
                    "inproc_ms=%.2f\nbridge_ms=%.2f\nratio=%.3f\nwrite_ratio=%.3f\nread_ratio=%.3f\n",
                    rounds, inW, brW, inR, brR, in, br, in > 0 ? br / in : 0.0, inW > 0 ? brW / inW : 0.0,
                    inR > 0 ? brR / inR : 0.0);
        std::fflush(stdout);
        // A DLL that ignores the timing switch (an old build) answers at once: its "ratio" would
        // meet any target. The bridge can only add time, so a shorter round means no comparison.
        if (br < in * 0.9) {
            std::fprintf(stderr,
                         "the DLL did not apply serial timing (%.2f ms against %.2f ms in-process): "
                         "it is older than TL310_SIM_SERIAL_TIMING\n",
                         br, in);
            rc = 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the bridge failed: %s\n", e.what());
        rc = 1;
    }

    // The bridge's own cost of a call, with the DLL's timing off (a fresh host without the
    // variable): block reads, median of 201, against the same on the simulator in the process.
    double bridgeCallUs = 0, inprocCallUs = 0;
    try {
        ::unsetenv("TL310_SIM_SERIAL_TIMING");
        SimulatedIssuer sim;
        BridgeLibrary bridge(plan, ports);
        for (DeviceLibrary *lib : {static_cast<DeviceLibrary *>(&sim), static_cast<DeviceLibrary *>(&bridge)}) {
            const int32_t h = connect(*lib);
            std::vector<double> calls;
            uint8_t buffer[100];
            for (int i = 0; i < kCallSamples; ++i) {
                const auto t0 = Clock::now();
                check(lib->ReadCardMessage(h, buffer, kSector * 4), "ReadCardMessage without timing");
                calls.push_back(msBetween(t0, Clock::now()) * 1000);
            }
            lib->CloseHandle(h);
            (lib == &sim ? inprocCallUs : bridgeCallUs) = median(calls);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the bridge failed: %s\n", e.what());
        rc = 1;
    }
    std::printf("call_untimed_bridge_us=%.1f\ncall_untimed_inproc_us=%.2f\n", bridgeCallUs, inprocCallUs);
    double echoUs = 0, echoBlockingUs = 0;
    try {
        const std::string echoExe = libDir + "/tl310-pipe-echo-x86_64.exe";
        echoUs = pipeRoundTripUs(plan, echoExe, WineHost::kAnswerSpin);
        echoBlockingUs = pipeRoundTripUs(plan, echoExe, std::chrono::microseconds(0));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    std::printf("pipe_echo_us=%.1f\npipe_echo_blocking_us=%.1f\n", echoUs, echoBlockingUs);

    std::vector<double> hot, cold, warmed, warmUp, idle, ahead;
    try {
        for (int i = 0; i < starts; ++i) {
            hot.push_back(startUp(plan, ports));
            waitForServer(plan);
            cold.push_back(startUp(plan, ports));
            // What the first connect of a session meets: the program started the server when it started.
            waitForServer(plan);
            {
                WineHost warm(plan, ports, HostFraming());
                const auto t0 = Clock::now();
                warm.keepServerWarm();
                warmUp.push_back(msBetween(t0, Clock::now()));
            }
            warmed.push_back(startUp(plan, ports));
            // A reconnect a while after the last host ended, well past the three seconds Wine's
            // server stays by itself.
            std::this_thread::sleep_for(std::chrono::seconds(8));
            idle.push_back(startUp(plan, ports));
            // A session's first connect with the server gone: the host was started ahead.
            waitForServer(plan);
            ahead.push_back(connectAfterStartAhead(plan, ports));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "a fresh host failed: %s\n", e.what());
        rc = 1;
    }
    waitForServer(plan);
    std::printf("starts=%d\nstart_server_running_ms=%.0f\nstart_server_gone_ms=%.0f\n", starts, median(hot),
                median(cold));
    std::printf("start_after_program_start_ms=%.0f\nserver_warm_up_ms=%.0f\nstart_after_idle_ms=%.0f\n", median(warmed),
                median(warmUp), median(idle));
    std::printf("connect_after_start_ahead_ms=%.1f\n", median(ahead));
    ::close(master);
    return failed ? 1 : rc;
}
