// The host's process: every exchange ends by its deadline, a dead child is told from a slow one,
// and ending the child ends what it started.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "device/wine/ChildProcess.h"
#include "device/wine/WaitHook.h"

namespace {

using namespace std::chrono_literals;
using Clock = ChildProcess::Clock;

ChildProcess::Options shell(const std::string &script)
{
    ChildProcess::Options o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

TEST(ChildProcess, ExchangesBytesAndPassesTheEnvironment)
{
    ChildProcess child;
    ChildProcess::Options o = shell("printf '%s|%s|' \"$TL_SET\" \"${TL_GONE-unset}\"; exec cat");
    o.setEnv = {{"TL_SET", "value with blanks"}};
    o.unsetEnv = {"TL_GONE"};
    ::setenv("TL_GONE", "present", 1);
    std::string error;
    ASSERT_TRUE(child.start(o, &error)) << error;
    ::unsetenv("TL_GONE");
    const std::string greeting = "value with blanks|unset|";
    std::string got(greeting.size(), '\0');
    ASSERT_EQ(child.readExact(got.data(), got.size(), Clock::now() + 10s), ChildProcess::Io::Ok);
    EXPECT_EQ(got, greeting);
    // A payload larger than a pipe holds goes both ways.
    std::string payload(200000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    std::thread writer(
        [&] { EXPECT_EQ(child.writeAll(payload.data(), payload.size(), Clock::now() + 10s), ChildProcess::Io::Ok); });
    std::string echo(payload.size(), '\0');
    EXPECT_EQ(child.readExact(echo.data(), echo.size(), Clock::now() + 10s), ChildProcess::Io::Ok);
    writer.join();
    EXPECT_EQ(echo, payload);
    EXPECT_EQ(child.finish(5s), 0);
    EXPECT_FALSE(child.running());
}

// The window's turn while it waits for the host: given again and again during one wait, only on
// the thread that installed it, never inside itself, and the deadline still holds.
TEST(ChildProcess, WaitHookRunsDuringAWaitOnItsOwnThreadOnly)
{
    std::vector<std::thread::id> seen;
    int nested = 0;
    bool inside = false;
    SetWaitHook([&] {
        seen.push_back(std::this_thread::get_id());
        if (inside)
            ++nested;
        inside = true;
        RunWaitHook(); // a call made from the hook that waits in turn
        inside = false;
    });
    ChildProcess slow;
    ASSERT_TRUE(slow.start(shell("sleep 0.3; printf x; exec sleep 30"), nullptr));
    char byte = 0;
    EXPECT_EQ(slow.readExact(&byte, 1, Clock::now() + 10s), ChildProcess::Io::Ok);
    EXPECT_EQ(byte, 'x');
    EXPECT_GE(seen.size(), 2u);
    const size_t afterRead = seen.size();
    EXPECT_EQ(slow.readExact(&byte, 1, Clock::now() + 100ms), ChildProcess::Io::TimedOut);
    EXPECT_GT(seen.size(), afterRead);

    // Another thread's wait leaves the hook alone.
    const size_t beforeThread = seen.size();
    std::thread other([] {
        ChildProcess child;
        ASSERT_TRUE(child.start(shell("sleep 0.1; printf y"), nullptr));
        char b = 0;
        EXPECT_EQ(child.readExact(&b, 1, Clock::now() + 10s), ChildProcess::Io::Ok);
    });
    other.join();
    EXPECT_EQ(seen.size(), beforeThread);

    EXPECT_TRUE(SetWaitHook({})); // what was installed comes back to whoever puts it back
    for (const std::thread::id &id : seen)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(nested, 0);
    const size_t afterRemoval = seen.size();
    EXPECT_EQ(slow.readExact(&byte, 1, Clock::now() + 50ms), ChildProcess::Io::TimedOut);
    EXPECT_EQ(seen.size(), afterRemoval);
}

TEST(ChildProcess, SilentChildTimesOutAndDeadChildIsClosed)
{
    ChildProcess silent;
    ASSERT_TRUE(silent.start(shell("exec sleep 30"), nullptr));
    char byte;
    const auto before = Clock::now();
    EXPECT_EQ(silent.readExact(&byte, 1, Clock::now() + 200ms), ChildProcess::Io::TimedOut);
    EXPECT_LT(Clock::now() - before, 5s);
    silent.kill();
    EXPECT_FALSE(silent.running());

    ChildProcess dying;
    ASSERT_TRUE(dying.start(shell("printf ab; exit 0"), nullptr));
    char two[3];
    EXPECT_EQ(dying.readExact(two, 3, Clock::now() + 10s), ChildProcess::Io::Closed);
    // Writing to a child that is gone is an error, not the end of this program.
    std::this_thread::sleep_for(100ms);
    std::string big(100000, 'x');
    EXPECT_EQ(dying.writeAll(big.data(), big.size(), Clock::now() + 10s), ChildProcess::Io::Closed);
}

// A read that looks again before it sleeps still ends with the answer, with the child's end and
// at the deadline, each within a look far longer than any of them.
TEST(ChildProcess, ReadSpinEndsWithTheAnswerTheEndOrTheDeadline)
{
    struct Case {
        const char *script;
        std::chrono::milliseconds deadline;
        ChildProcess::Io io;
    };
    const Case cases[] = {
        {"sleep 0.05; printf x; exec sleep 30", 10s, ChildProcess::Io::Ok},
        {"sleep 0.05; exit 0", 10s, ChildProcess::Io::Closed},
        {"exec sleep 30", 200ms, ChildProcess::Io::TimedOut},
    };
    for (const Case &c : cases) {
        ChildProcess::Options o = shell(c.script);
        o.readSpin = std::chrono::minutes(1);
        ChildProcess child;
        ASSERT_TRUE(child.start(o, nullptr));
        char byte = 0;
        const auto before = Clock::now();
        EXPECT_EQ(child.readExact(&byte, 1, Clock::now() + c.deadline), c.io) << c.script;
        EXPECT_LT(Clock::now() - before, 30s) << c.script;
        if (c.io == ChildProcess::Io::Ok) {
            EXPECT_EQ(byte, 'x');
        }
    }
}

TEST(ChildProcess, KillEndsTheWholeProcessGroup)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(shell("sleep 30 & echo $!; wait"), nullptr));
    std::string line;
    char c = 0;
    while (child.readExact(&c, 1, Clock::now() + 10s) == ChildProcess::Io::Ok && c != '\n')
        line += c;
    const pid_t grandchild = static_cast<pid_t>(std::stol(line));
    child.kill();
    // The grandchild is gone or waits only to be reaped by whoever adopted it.
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        ended = !(stat >> pid >> name >> state) || state == "Z";
        if (!ended)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ended);
}

TEST(ChildProcess, RunToEndGivesTheExitCodeOrGivesUpAtTheDeadline)
{
    std::string error;
    EXPECT_EQ(RunToEnd(shell("echo chatter; exit 3"), 10s, &error), 3);
    const auto before = Clock::now();
    EXPECT_EQ(RunToEnd(shell("exec sleep 30"), 300ms, &error), -1);
    EXPECT_LT(Clock::now() - before, 5s);
    // A crashed step is no success, though its status's exit-code bits read 0.
    error.clear();
    EXPECT_EQ(RunToEnd(shell("kill -SEGV $$"), 10s, &error), -1);
    EXPECT_EQ(error, "killed by signal 11");
    ChildProcess::Options relative;
    relative.argv = {"sh", "-c", "exit 0"};
    EXPECT_EQ(RunToEnd(relative, 1s, &error), -1);
}

// Whether `pid` has ended (gone, or a zombie waiting for whoever adopted it), polled for a while.
bool endsSoon(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string id, name, state;
        if (!(stat >> id >> name >> state) || state == "Z")
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(ChildProcess, ChildEndsWithAParentKilledOutright)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ::close(report[0]);
        ChildProcess child;
        if (!child.start(shell("exec sleep 60"), nullptr))
            ::_exit(1);
        const pid_t pid = child.pid();
        if (::write(report[1], &pid, sizeof pid) != sizeof pid)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t child = 0;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    ASSERT_GT(child, 0);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    EXPECT_TRUE(endsSoon(child));
}

TEST(ChildProcess, ChildGetsOnlyItsStandardDescriptorsAndDefaultSigpipe)
{
    // An inheritable descriptor of this program, and standard input closed so that the pipe
    // ends land on the standard numbers.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(leaked, 2);
    const int savedIn = ::dup(0);
    ASSERT_GE(savedIn, 0);
    ::close(0);
    ChildProcess child;
    std::string error;
    const bool started = child.start(
        shell("read line; echo \"$line\"; ls /proc/$$/fd | sort -n | tr '\\n' ' '; echo; grep SigIgn /proc/$$/status"),
        &error);
    ::dup2(savedIn, 0);
    ::close(savedIn);
    ASSERT_TRUE(started) << error;
    const std::string line = "ping\n";
    ASSERT_EQ(child.writeAll(line.data(), line.size(), Clock::now() + 10s), ChildProcess::Io::Ok);
    std::string out;
    char c = 0;
    while (child.readExact(&c, 1, Clock::now() + 10s) == ChildProcess::Io::Ok)
        out += c;
    ::close(leaked);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "ping\n");
    // sh's own descriptors are 0, 1, 2 and whatever ls opened (its directory): the leaked one is not there.
    const std::string fds = out.substr(out.find('\n') + 1, out.find('\n', out.find('\n') + 1) - out.find('\n'));
    EXPECT_EQ(fds.find(" " + std::to_string(leaked) + " "), std::string::npos) << fds;
    EXPECT_EQ(fds.rfind("0 1 2 ", 0), 0u) << fds;
    const size_t mask = out.find("SigIgn:");
    ASSERT_NE(mask, std::string::npos) << out;
    const unsigned long long ignored = std::stoull(out.substr(mask + 7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << out;
    EXPECT_EQ(child.finish(5s), 0);
}

TEST(ChildProcess, FindInPathSkipsRelativeFolders)
{
    EXPECT_EQ(FindInPath("sh", "/nonexistent::/bin"), "/bin/sh");
    // From the root folder, "bin" would find bin/sh: a relative entry is never searched.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(FindInPath("sh", ".:bin:"), "");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(FindInPath("tl310-no-such-program", "/bin:/usr/bin"), "");
}

} // namespace
