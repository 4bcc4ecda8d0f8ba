// The 32-bit side of the bridge under Wine, for the tests that run the i686 host: whether this
// machine can run it at all (the cross-built files, the 32-bit loader that only the i386 Wine
// package brings, and a processor or an emulator that executes 32-bit x86 code), a prefix made
// with the patience that Wine under qemu-user needs, and a bridge that prints how long its host
// took, for whoever waits for it there.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/wine/BridgeLibrary.h"
#include "device/wine/WineSetup.h"

// Under qemu-user a new prefix takes many minutes and the host's start about a minute; natively
// both are seconds. Generous bounds, so that only a real hang fails.
inline constexpr std::chrono::minutes kWine32PrefixTimeout{40};
inline constexpr std::chrono::minutes kWine32CallFloor{10};

struct LoaderRun {
    int execErrno = 0; // why execve() refused the loader, or 0 when it ran
    bool timedOut = false;
    int status = 0; // as waitpid() gave it, when it ran and ended
};

// Runs `loader --version` with its output discarded and waits up to `timeout` for it to end.
inline LoaderRun RunLoaderVersion(const std::string &loader, std::chrono::seconds timeout)
{
    LoaderRun run;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        run.execErrno = errno;
        return run;
    }
    std::string path = loader, option = "--version";
    char *const argv[] = {path.data(), option.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.execErrno = errno;
        ::close(report[0]);
        ::close(report[1]);
        return run;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv);
        const int e = errno;
        if (::write(report[1], &e, sizeof e) < 0)
            ::_exit(126);
        ::_exit(127);
    }
    ::close(report[1]);
    // The pipe closes at a successful exec; otherwise it carries execve()'s errno first.
    ssize_t n;
    do {
        n = ::read(report[0], &run.execErrno, sizeof run.execErrno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n != static_cast<ssize_t>(sizeof run.execErrno))
        run.execErrno = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pid_t ended;
    while ((ended = ::waitpid(pid, &run.status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.status, 0);
        run.timedOut = true;
    }
    return run;
}

// Why the i686 host with `files` of `libDir` cannot run on this machine, or empty when it can;
// `wine` gets the 32-bit loader.
inline std::string Wine32Unavailable(const std::string &libDir, const std::vector<std::string> &files, WineTools *wine)
{
    for (const auto &f : files)
        if (::access((libDir + "/" + f).c_str(), R_OK) != 0)
            return libDir + "/" + f + " was not built (no MinGW-w64 cross compiler for i686)";
    const char *path = std::getenv("PATH");
    *wine = FindWine(WineArch::X86, WineSearch{path ? path : ""});
    if (wine->loader.empty())
        return "32-bit Wine is not installed: as root, `dpkg --add-architecture i386`, `apt-get update`, then "
               "`apt-get install wine32:i386`";
    constexpr std::chrono::seconds probeTimeout{120};
    const LoaderRun run = RunLoaderVersion(wine->loader, probeTimeout);
    if (run.execErrno == ENOEXEC)
        return "32-bit Wine is installed, but this machine cannot execute 32-bit x86 code (" + wine->loader +
               ": Exec format error; no IA-32 support in the kernel and no qemu-i386 registered with binfmt_misc); "
               "tools/run-i686 runs the i686 pair under qemu-user";
    if (run.execErrno != 0)
        return "the 32-bit Wine loader " + wine->loader + " cannot be started: " + std::strerror(run.execErrno);
    if (run.timedOut)
        return "the 32-bit Wine loader " + wine->loader + " --version did not end within " +
               std::to_string(probeTimeout.count()) + " s";
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        return "the 32-bit Wine loader " + wine->loader + " --version failed (wait status " +
               std::to_string(run.status) + ")";
    return {};
}

// Makes the test's own prefix ahead of the host's first start, with a time-out made for
// emulation (the program's own allows a native machine's few minutes). The host's start then
// finds the prefix with the same port map and leaves it as it is.
inline void PrepareWine32Prefix(const WineTools &wine, const std::string &prefix, const PortMap &ports)
{
    const auto started = std::chrono::steady_clock::now();
    const bool creating = PrefixNeedsCreating(prefix);
    const PrefixResult made = PreparePrefix(wine, prefix, ports, true, PrefixTimeouts(kWine32PrefixTimeout));
    ASSERT_TRUE(made.ok) << made.error;
    std::printf("[ i686     ] %s the prefix %s in %.1f s\n", creating ? "made" : "checked the port map of",
                prefix.c_str(), std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The bridge that tells how long the host took to start and to answer, for whoever waits for it
// under emulation.
class TimedBridge : public BridgeLibrary {
  public:
    using BridgeLibrary::BridgeLibrary;
    ~TimedBridge() override
    {
        if (m_calls > 1)
            std::printf("[ i686     ] %d more calls took %.0f us each on average\n", m_calls - 1,
                        std::chrono::duration<double, std::micro>(m_rest).count() / (m_calls - 1));
    }

  protected:
    wire::Bytes exchange(const wire::Bytes &callFrame) override
    {
        const auto started = std::chrono::steady_clock::now();
        wire::Bytes answer = BridgeLibrary::exchange(callFrame);
        const auto took = std::chrono::steady_clock::now() - started;
        if (m_calls++ == 0)
            std::printf("[ i686     ] the host started and answered the first call in %.1f s\n",
                        std::chrono::duration<double>(took).count());
        else
            m_rest += took;
        return answer;
    }

  private:
    int m_calls = 0;
    std::chrono::steady_clock::duration m_rest{};
};
