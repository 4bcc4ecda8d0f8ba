#include "device/wine/ChildProcess.h"
#include "device/wine/WaitHook.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// Time left in whole milliseconds, for poll(). A passed deadline gives 0 and not a negative
// number, which poll would take as no time-out at all; the cap of one hour keeps the cast within
// int.
int remainingMs(ChildProcess::Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 60 * 60 * 1000 ? 60 * 60 * 1000 : static_cast<int>(left.count());
}

// Waits until `fd` is ready for `events` or the deadline passes. False on time-out. The wait
// hook gets its turn every period, so the caller's window keeps answering during a long call.
bool waitFor(int fd, short events, ChildProcess::Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, std::min(remainingMs(deadline), static_cast<int>(kWaitHookPeriod.count())));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // let the read or write report the fault
        if (ChildProcess::Clock::now() >= deadline)
            return false;
        RunWaitHook();
    }
}

// In the child: `fd` becomes `target`, inherited across exec. A program started with its standard
// input closed gets its first pipe end as 0, already where it belongs. (The pipes are made before
// the log is opened and take the lowest free numbers, so no later source is an earlier target.)
void moveTo(int fd, int target)
{
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0); // dup2 onto itself would leave close-on-exec set
    else
        ::dup2(fd, target);
}

// In the child: every descriptor above standard error is closed, whatever the parent left
// inheritable (Qt's and the desktop's included).
void closeInherited()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd)
        ::close(static_cast<int>(fd));
}

} // namespace

ChildProcess::~ChildProcess()
{
    kill();
}

void ChildProcess::closePipes()
{
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
    m_in = m_out = -1;
}

bool ChildProcess::start(const Options &options, std::string *error)
{
    kill();
    if (options.argv.empty() || options.argv[0].empty() || options.argv[0][0] != '/') {
        if (error)
            *error = "no absolute program path";
        return false;
    }
    // A write to a child that has just died must come back as an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    // Everything the child needs is built before fork(): after it only async-signal-safe calls.
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto &u : options.unsetEnv)
            drop = drop || u == name;
        for (const auto &s : options.setEnv)
            drop = drop || s.first == name;
        if (!drop)
            env.push_back(entry);
    }
    for (const auto &s : options.setEnv)
        env.push_back(s.first + "=" + s.second);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        if (error)
            *error = std::strerror(errno);
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    int errFd = -1;
    if (!options.stderrFile.empty())
        errFd = ::open(options.stderrFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    else if (options.stderrToNull)
        errFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto closeAll = [&] {
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], errFd})
            if (fd >= 0)
                ::close(fd);
    };
    if (!options.stderrFile.empty() && errFd < 0) {
        if (error)
            *error = options.stderrFile + ": " + std::strerror(errno);
        closeAll();
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (error)
            *error = std::strerror(errno);
        closeAll();
        return false;
    }
    if (pid == 0) {
        // A program killed outright (an operator ending a frozen window) takes the child with it;
        // had it died before this line, the child was adopted already and ends here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        // The parent's ignored SIGPIPE must not reach the child.
        ::signal(SIGPIPE, SIG_DFL);
        moveTo(toChild[0], 0);
        moveTo(fromChild[1], 1);
        if (errFd >= 0)
            moveTo(errFd, 2);
        closeInherited();
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid); // both sides set it, so that kill() cannot race the child's own call
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (errFd >= 0)
        ::close(errFd);
    m_pid = pid;
    m_readSpin = options.readSpin;
    m_in = toChild[1];
    m_out = fromChild[0];
    ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    return true;
}

ChildProcess::Io ChildProcess::writeAll(const void *data, size_t size, Clock::time_point deadline)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        if (m_in < 0)
            return Io::Closed;
        const ssize_t n = ::write(m_in, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(m_in, POLLOUT, deadline))
                return Io::TimedOut;
            continue;
        }
        return Io::Closed;
    }
    return Io::Ok;
}

ChildProcess::Io ChildProcess::readExact(void *data, size_t size, Clock::time_point deadline)
{
    char *p = static_cast<char *>(data);
    Clock::time_point spinUntil{};
    while (size > 0) {
        if (m_out < 0)
            return Io::Closed;
        const ssize_t n = ::read(m_out, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return Io::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A sleeping thread is woken in tens of microseconds on an idle machine, longer than
            // a quick answer takes: looked for again first, within a bound the deadline caps.
            if (m_readSpin.count() > 0) {
                const auto now = Clock::now();
                if (spinUntil == Clock::time_point{})
                    spinUntil = std::min(now + m_readSpin, deadline);
                if (now < spinUntil)
                    continue;
            }
            if (!waitFor(m_out, POLLIN, deadline))
                return Io::TimedOut;
            continue;
        }
        return Io::Closed;
    }
    return Io::Ok;
}

void ChildProcess::kill()
{
    closePipes();
    // Without this check a pid of -1 would reach ::kill, where -1 means every process we may
    // signal.
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

int ChildProcess::finish(Clock::duration grace)
{
    // End of file on its input is the child's cue to leave; its output stays open meanwhile, so
    // that its last writes do not fail.
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
    if (m_pid <= 0) {
        closePipes();
        return -1;
    }
    const auto deadline = Clock::now() + grace;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // Once reaped, the pid may be given to another process, so it is forgotten before a
            // later kill() could signal it.
            m_pid = -1;
            closePipes();
            return status;
        }
        if (r < 0 && errno != EINTR)
            break;
        // The child is asked after before the clock is, so even a grace of zero reaps one that has
        // already ended.
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill();
    return -1;
}

int RunToEnd(const ChildProcess::Options &options, ChildProcess::Clock::duration timeout, std::string *error)
{
    ChildProcess child;
    if (!child.start(options, error))
        return -1;
    const auto deadline = ChildProcess::Clock::now() + timeout;
    // Drain the output so that a talkative program never blocks on a full pipe.
    char sink[4096];
    for (;;) {
        const ChildProcess::Io io = child.readExact(sink, 1, deadline);
        if (io == ChildProcess::Io::TimedOut) {
            child.kill();
            if (error)
                *error = "timed out";
            return -1;
        }
        if (io == ChildProcess::Io::Closed)
            break;
    }
    const auto left = deadline - ChildProcess::Clock::now();
    const int status =
        child.finish(left > ChildProcess::Clock::duration::zero() ? left : ChildProcess::Clock::duration::zero());
    if (status < 0 || !WIFEXITED(status)) {
        // A crashed step (a reg import killed by a signal) is a failure, whatever its status's
        // exit-code bits say.
        if (error)
            *error = status >= 0 && WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                        : std::string("ended abnormally");
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string FindInPath(const std::string &program, const char *pathVariable)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const std::string path = pathVariable ? pathVariable : "";
    size_t start = 0;
    // With "/usr/bin:/bin" the first round takes positions 0 to 7 and the next starts at 9;
    // finding no further ':' it takes the rest and stops.
    while (start <= path.size()) {
        const size_t end = path.find(':', start);
        const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry would mean the current folder, which is never searched.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}
