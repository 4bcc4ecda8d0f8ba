// The host process's life as the program sees it, against a stand-in Wine that plays the host:
// it answers length-prefixed frames, and sleeps, dies or talks rubbish when asked to.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "device/wine/WineHost.h"
#include "support/FakeHostFrames.h"

namespace {

using namespace std::chrono_literals;

// Runs a WineHost against real child processes: the Python script below is installed as the
// loader, a test sends frames through exchange() and then checks the reply, the pid or the
// HostFailure thrown. The script and the framing callbacks set up by the fixture must agree on the
// frame: a four-byte little-endian length, then that many bytes. A body the script has no rule for
// comes back reversed, so a right answer shows that the frame went out and back whole. Tests vary
// the plan and the script's environment before the host starts.
const char kFakeWine[] = R"(#!/usr/bin/env python3
import os, struct, sys, time
args = sys.argv[1:]
if args[:1] == ['wineboot']:
    open(os.environ['WINEPREFIX'] + '/system.reg', 'w').close()
    sys.exit(0)
if args[:1] == ['reg']:
    sys.exit(0)
with open(os.environ['FAKE_LOG'], 'a') as log:
    log.write('host %s %s DISPLAY=%s WINEDEBUG=%s\n' % (args[0], args[1], os.environ.get('DISPLAY', 'unset'),
                                                      os.environ.get('WINEDEBUG')))
inp, out = sys.stdin.buffer, sys.stdout.buffer
while True:
    head = inp.read(4)
    if len(head) < 4:
        break
    body = inp.read(struct.unpack('<I', head)[0])
    if body == b'hello':
        reply = os.environ.get('FAKE_HELLO', 'hi').encode()
    elif body == b'sleep':
        time.sleep(60)
    elif body == b'die':
        sys.exit(3)
    elif body == b'garbage':
        out.write(struct.pack('<I', 0xFFFFFFF0))
        out.flush()
        continue
    elif body == b'tiny':
        out.write(struct.pack('<I', 0xFFFFFFFE) + b'rest')
        out.flush()
        continue
    elif body == b'talk':
        sys.stderr.write('the library talks\n')
        sys.stderr.flush()
        reply = b'said'
    else:
        reply = body[::-1]
    out.write(struct.pack('<I', len(reply)) + reply)
    out.flush()
)";

// Each WineHost is a local of its test, so it is destroyed before TearDown runs and before dir
// deletes the loader, prefix and log it worked with.
class WineHostTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before a test starts it.
        std::ofstream(root + "/wine") << kFakeWine;
        ::chmod((root + "/wine").c_str(), 0755);
        ::setenv("FAKE_LOG", (root + "/log").c_str(), 1);
        ::setenv("DISPLAY", ":5", 1);
        ::unsetenv("FAKE_HELLO");
        plan.status = HostPlan::Status::Ready;
        // Neither this DLL nor hostExe has to exist: the script only writes both arguments to its
        // log.
        plan.library = "/opt/maker/Tessaline.dll";
        plan.hostExe = root + "/tl310-dllhost-x86_64.exe";
        // Not made here, so a first start in a prefix of the program's own has to go through
        // wineboot.
        plan.prefix = root + "/prefix";
        plan.wine.loader = root + "/wine";
        framing.headerSize = 4;
        // total counts the header too: a length of 3 gives 7. The callback returns true even for
        // lengths that make no sense, so it is left to WineHost to judge the total.
        framing.frameLength = [](const uint8_t *h, size_t *total) {
            // Each byte is widened before its shift: 0xFF shifted by 24 does not fit an int, and
            // the script's bad lengths have that top byte.
            const size_t n = size_t(h[0]) | size_t(h[1]) << 8 | size_t(h[2]) << 16 | size_t(h[3]) << 24;
            // A header announcing a frame shorter than itself, which the host must refuse.
            *total = n == 0xFFFFFFFE ? 1 : 4 + n;
            return true;
        };
        framing.hello = frame("hello");
        // An empty string accepts the greeting; other text refuses the host and becomes the
        // message of the failure.
        framing.checkHello = [](const std::vector<uint8_t> &reply) {
            return bodyOf(reply) == "hi" ? std::string() : "refused: " + bodyOf(reply);
        };
    }
    void TearDown() override { ::unsetenv("DISPLAY"); }
    // Holds one line per host start, since wineboot and reg leave the script before it logs. Empty
    // while no host was started.
    std::string log()
    {
        std::ifstream in(root + "/log");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    QTemporaryDir dir;
    std::string root;
    HostPlan plan;
    HostFraming framing;
};

TEST_F(WineHostTest, StartsOnFirstUseInANewPrefixAndStaysUp)
{
    WineHost host(plan, {{3, "/dev/pts/1"}}, framing);
    std::vector<bool> notices;
    host.setPrefixNotice([&](bool creating) { notices.push_back(creating); });
    // Building the object starts nothing; the first exchange() does.
    EXPECT_FALSE(host.running());
    EXPECT_EQ(bodyOf(host.exchange(frame("abc"), "CallClock")), "cba");
    const pid_t first = host.pid();
    EXPECT_EQ(bodyOf(host.exchange(frame("xyz"), "ReadICCard")), "zyx");
    EXPECT_EQ(host.pid(), first);
    // The notice comes twice for one new prefix, true as the work begins and false when it is
    // over; the second call adds none.
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    // One line for two calls proves a single start. The host program is passed by its Unix path,
    // the library by its path on drive Z.
    EXPECT_EQ(log(), "host " + plan.hostExe + " Z:\\opt\\maker\\Tessaline.dll DISPLAY=:5 WINEDEBUG=-all\n");
    host.stop();
    EXPECT_FALSE(host.running());
}

TEST_F(WineHostTest, EachFaultEndsTheHostWithinItsTimeOutAndTheNextCallStartsAfresh)
{
    struct Case {
        const char *call;
        HostFault::Kind kind;
    };
    // After "die" the process is gone by itself, but "garbage" and "tiny" leave the script reading
    // on, so there WineHost must end it. "garbage" announces nearly 4 GiB, "tiny" a total of 1
    // byte, less than its own header.
    const Case cases[] = {
        {"sleep", HostFault::Kind::TimedOut},
        {"die", HostFault::Kind::Died},
        {"garbage", HostFault::Kind::BrokenFrame},
        {"tiny", HostFault::Kind::BrokenFrame},
    };
    WineHost host(plan, {}, framing);
    // Low enough that the margin of 5 seconds decides instead: the script's sleep of 60 seconds is
    // cut short after 5.
    host.setTimeoutFloor(1500ms);
    ASSERT_EQ(host.callTimeout(), WineHost::kMargin);
    for (const auto &c : cases) {
        EXPECT_EQ(bodyOf(host.exchange(frame("ok"), "CallClock")), "ko");
        const pid_t before = host.pid();
        const auto started = std::chrono::steady_clock::now();
        try {
            host.exchange(frame(c.call), "ReadICCard");
            // Reached only if exchange() returned; without it a fault that goes unnoticed would
            // pass the test.
            ADD_FAILURE() << c.call << " did not fail";
        } catch (const HostFailure &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.call;
            EXPECT_EQ(e.operation(), "ReadICCard");
            // The figures the operator is told.
            if (c.kind == HostFault::Kind::TimedOut) {
                EXPECT_EQ(e.fault().seconds, 5);
            }
            if (c.kind == HostFault::Kind::Died) {
                // The script's own sys.exit(3), carried through to the caller.
                EXPECT_EQ(e.fault().exitCode, 3);
            }
        }
        // Never past the time-out (with room for a slow machine); the fast faults far sooner.
        EXPECT_LT(std::chrono::steady_clock::now() - started, host.callTimeout() + 3s) << c.call;
        EXPECT_FALSE(host.running()) << c.call;
        // The same WineHost object is used on: a failure leaves it ready to start another process.
        EXPECT_EQ(bodyOf(host.exchange(frame("again"), "CallClock")), "niaga") << c.call;
        EXPECT_NE(host.pid(), before);
    }
}

TEST_F(WineHostTest, HostKilledMidCallIsToldAtOnce)
{
    WineHost host(plan, {}, framing);
    host.exchange(frame("ok"), "CallClock");
    const pid_t pid = host.pid();
    // The pause lets the call get under way first, so the kill lands while exchange() waits for a
    // reply that the script withholds for 60 seconds.
    std::thread killer([pid] {
        std::this_thread::sleep_for(200ms);
        ::kill(pid, SIGKILL);
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        host.exchange(frame("sleep"), "WriteICCardEx");
        ADD_FAILURE() << "no failure";
    } catch (const HostFailure &e) {
        EXPECT_EQ(e.kind(), HostFault::Kind::Died);
        EXPECT_EQ(e.fault().signal, SIGKILL);
        // A process ended by a signal has no exit code; -1 keeps it apart from an exit with 0.
        EXPECT_EQ(e.fault().exitCode, -1);
    }
    // Must come before the end of the scope: destroying a thread that is still joinable terminates
    // the test program.
    killer.join();
    // Far below the 30-second floor: the dead pipe is noticed, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(WineHostTest, RefusedGreetingIsReportedAndNothingKeepsRunning)
{
    ::setenv("FAKE_HELLO", "missing ReadICCardEx", 1);
    WineHost host(plan, {}, framing);
    try {
        host.exchange(frame("abc"), "OpenCommPort");
        ADD_FAILURE() << "no failure";
    } catch (const HostFailure &e) {
        EXPECT_EQ(e.kind(), HostFault::Kind::NotStarted);
        // This is the text checkHello returned, handed on unchanged.
        EXPECT_STREQ(e.what(), "refused: missing ReadICCardEx");
    }
    EXPECT_FALSE(host.running());
    ::unsetenv("FAKE_HELLO");
    // The script reads FAKE_HELLO from the environment it was started with, so the retry gets "hi"
    // only because a new process is started.
    EXPECT_EQ(bodyOf(host.exchange(frame("abc"), "OpenCommPort")), "cba");
}

TEST_F(WineHostTest, CallTimeOutIsTheDeviceTimeOutPlusAMarginNeverBelowTheFloor)
{
    WineHost host(plan, {}, framing);
    // With no device time-out set the sum is 0 + 5 s, and the floor of 30 s wins.
    EXPECT_EQ(host.callTimeout(), 30000ms);
    host.setDeviceTimeout(40000);
    // 40 s + 5 s is above the floor and stands; the 1 s set next gives only 6 s and falls back to
    // 30.
    EXPECT_EQ(host.callTimeout(), 45000ms);
    host.setDeviceTimeout(1000);
    EXPECT_EQ(host.callTimeout(), 30000ms);
    host.setTimeoutFloor(200ms);
    EXPECT_EQ(host.callTimeout(), 6000ms);
    host.setDeviceTimeout(-5);
    // A negative time-out counts as zero; simply added, it would give 4995 ms.
    EXPECT_EQ(host.callTimeout(), 5000ms);
    // The longest time-out the operator can type waits two minutes, not weeks.
    host.setDeviceTimeout(2147483000);
    // Adding 5000 to this value would pass the largest 32-bit int, so the sum must not be formed
    // in that type.
    EXPECT_EQ(host.callTimeout(), WineHost::kCeiling);
    host.setTimeoutFloor(30000ms);
    host.setDeviceTimeout(200000);
    // 205 s, cut to the ceiling although it is above the floor.
    EXPECT_EQ(host.callTimeout(), 120000ms);
    // Making a prefix may take three minutes; bringing one up to date, one.
    EXPECT_EQ(WineHost::prefixTimeouts().create, std::chrono::seconds(180));
    EXPECT_EQ(WineHost::prefixTimeouts().update, std::chrono::seconds(60));
}

TEST_F(WineHostTest, AChangedPortMapEndsTheHostAndTheNextStartUsesIt)
{
    PortMap ports{{3, "/dev/pts/1"}};
    WineHost host(plan, {}, framing);
    // The source reads the test's own map by reference, so changing ports below is enough for the
    // host to see a new map.
    host.setPortSource([&] { return ports; });
    host.exchange(frame("ok"), "OpenCommPort");
    const pid_t first = host.pid();
    EXPECT_FALSE(host.restartIfPortsChanged());
    EXPECT_EQ(host.pid(), first);
    ports[1] = "/dev/pts/2";
    EXPECT_TRUE(host.restartIfPortsChanged());
    // The changed map only ends the process here; the new map is written when the next call starts
    // a host.
    EXPECT_FALSE(host.running());
    host.exchange(frame("ok"), "OpenCommPort");
    EXPECT_NE(host.pid(), first);
    std::ifstream applied(plan.prefix + "/tl310-ports.reg", std::ios::binary);
    std::ostringstream text;
    text << applied.rdbuf();
    EXPECT_EQ(text.str(), PortRegistryText(ports, plan.prefix + "/" + kClosedPortFolder));
    // The map applied at the last start is the one compared with, so the same change does not end
    // the host twice.
    EXPECT_FALSE(host.restartIfPortsChanged());
}

// Started ahead of the first call only where no prefix must be made first (that takes long and
// tells the operator), and the first call then finds it running.
TEST_F(WineHostTest, StartedAheadOnlyInAPrefixThatIsThereAndTheFirstCallUsesIt)
{
    WineHost host(plan, {}, framing);
    // False means that nothing was started, not that something failed: the next call makes the
    // prefix and works.
    EXPECT_FALSE(host.startAhead());
    EXPECT_FALSE(host.running());
    host.exchange(frame("ok"), "OpenCommPort");
    host.stop();

    EXPECT_TRUE(host.startAhead());
    ASSERT_TRUE(host.running());
    const pid_t ahead = host.pid();
    EXPECT_EQ(bodyOf(host.exchange(frame("abc"), "CallClock")), "cba");
    EXPECT_EQ(host.pid(), ahead);
    // Asked again while the host runs, it answers true and leaves the process alone.
    EXPECT_TRUE(host.startAhead());
    EXPECT_EQ(host.pid(), ahead);
}

TEST_F(WineHostTest, TheHostsStandardErrorGoesToItsOwnerOnlyLogWithOneHeaderPerStart)
{
    plan.logFile = root + "/DllHost.log";
    // A log past its size is kept once as .old and started afresh.
    std::ofstream(plan.logFile) << std::string(WineHost::kMaxLogSize + 1, 'x');
    WineHost host(plan, {}, framing);
    EXPECT_EQ(bodyOf(host.exchange(frame("talk"), "ReadManagerCard")), "said");
    host.stop();
    host.exchange(frame("talk"), "ReadManagerCard");
    host.stop();
    std::ifstream in(plan.logFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Header and message for each of two starts: the oversized text has moved away, and the second
    // start adds to the log instead of replacing it.
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i : {0u, 2u})
        EXPECT_NE(lines[i].find("=== "), std::string::npos) << lines[i];
    EXPECT_NE(lines[0].find(plan.hostExe), std::string::npos);
    EXPECT_EQ(lines[1], "the library talks");
    struct stat st {};
    ASSERT_EQ(::stat(plan.logFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((plan.logFile + ".old").c_str(), &st), 0);
    // The whole old log was moved, not a shortened copy.
    EXPECT_EQ(st.st_size, WineHost::kMaxLogSize + 1);
    // Every failure names the log.
    try {
        host.exchange(frame("die"), "ReadManagerCard");
        ADD_FAILURE() << "no failure";
    } catch (const HostFailure &e) {
        EXPECT_EQ(e.fault().logFile, plan.logFile);
    }
}

TEST_F(WineHostTest, APrefixTheOperatorNamedIsUsedAsItIs)
{
    plan.ownPrefix = false;
    WineHost host(plan, {{3, "/dev/pts/1"}}, framing);
    std::vector<bool> notices;
    host.setPrefixNotice([&](bool creating) { notices.push_back(creating); });
    EXPECT_EQ(bodyOf(host.exchange(frame("abc"), "OpenCommPort")), "cba");
    EXPECT_TRUE(notices.empty());
    // Nothing was made or written there: no wineboot, no port map.
    struct stat st {};
    // The script needs no prefix to answer frames, so the call above succeeds although the folder
    // is absent and stays so.
    EXPECT_NE(::stat(plan.prefix.c_str(), &st), 0);
}

} // namespace
