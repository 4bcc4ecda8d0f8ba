#include "device/wine/WineHost.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Starting Wine and the host, up to the host's hello, on a busy machine.
constexpr std::chrono::seconds kStartTimeout{60};

int wholeSeconds(std::chrono::milliseconds d)
{
    return static_cast<int>((d.count() + 999) / 1000);
}

} // namespace

PrefixTimeouts WineHost::prefixTimeouts()
{
    return PrefixTimeouts(180s, 60s);
}

WineHost::WineHost(HostPlan plan, PortMap ports, HostFraming framing)
    : m_plan(std::move(plan)), m_ports(std::move(ports)), m_framing(std::move(framing))
{
}

WineHost::~WineHost()
{
    stop();
}

std::chrono::milliseconds WineHost::callTimeout() const
{
    const std::chrono::milliseconds device{std::max<int32_t>(m_deviceTimeout, 0)};
    return std::min(std::max(m_floor, device + kMargin), std::max(m_floor, kCeiling));
}

PortMap WineHost::currentPorts() const
{
    return m_portSource ? m_portSource() : m_ports;
}

bool WineHost::restartIfPortsChanged()
{
    if (!m_child.running() || currentPorts() == m_ports)
        return false;
    stop();
    return true;
}

bool WineHost::keepServerWarm()
{
    if (!m_plan.ownPrefix || m_plan.wine.wineserver.empty() || PrefixNeedsCreating(m_plan.prefix))
        return false;
    ChildProcess::Options server;
    server.argv = {m_plan.wine.wineserver, "-p" + std::to_string(kServerPersistSeconds)};
    server.setEnv = WineEnvironment(m_plan.prefix);
    server.unsetEnv = WineUnsetEnvironment();
    std::string error;
    // A server already running makes the new one exit at once: that is as good.
    return RunToEnd(server, prefixTimeouts().update, &error) >= 0;
}

bool WineHost::startAhead()
{
    if (m_child.running())
        return true;
    if (PrefixNeedsCreating(m_plan.prefix))
        return false;
    try {
        start("");
    } catch (const HostFailure &) {
        return false;
    }
    return m_child.running();
}

HostFault WineHost::fault(HostFault::Kind kind) const
{
    HostFault f;
    f.kind = kind;
    f.logFile = m_plan.logFile;
    return f;
}

// The host's standard error, and with it what the library prints, goes to the log: owner-only,
// one header line per start, the previous log kept once it has grown past its size.
void WineHost::openLog(const std::string &note)
{
    if (m_plan.logFile.empty())
        return;
    struct stat st {};
    if (::stat(m_plan.logFile.c_str(), &st) == 0 && st.st_size > kMaxLogSize)
        std::rename(m_plan.logFile.c_str(), (m_plan.logFile + ".old").c_str());
    const int fd = ::open(m_plan.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    char when[32] = "?";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string header = std::string("=== ") + when + " " + m_plan.hostExe + " " + m_plan.library + " (" +
                               m_plan.wine.loader + ", WINEPREFIX=" + m_plan.prefix + ")\n" +
                               (note.empty() ? std::string() : note + "\n");
    if (::write(fd, header.data(), header.size()) < 0) {
        // The log is a help, not a condition of the start.
    }
    ::close(fd);
}

void WineHost::stop()
{
    if (m_child.running())
        m_child.finish(std::chrono::milliseconds(500));
}

void WineHost::fail(HostFault f, const std::string &operation, const std::string &detail)
{
    m_child.kill();
    throw HostFailure(std::move(f), operation, detail);
}

void WineHost::start(const std::string &operation)
{
    m_ports = currentPorts();
    // Only the program's own prefix is made here: a prefix the operator named is used as it is.
    const bool creating = m_plan.ownPrefix && PrefixNeedsCreating(m_plan.prefix);
    if (creating && m_notice)
        m_notice(true);
    const PrefixResult prefix = PreparePrefix(m_plan.wine, m_plan.prefix, m_ports, m_plan.ownPrefix, prefixTimeouts());
    if (creating && m_notice)
        m_notice(false);
    if (!prefix.ok) {
        HostFault f = fault(HostFault::Kind::NotStarted);
        f.step =
            prefix.failed == PrefixResult::Step::Create ? HostFault::Step::CreatePrefix : HostFault::Step::WritePorts;
        throw HostFailure(f, operation, prefix.error);
    }
    // The server this start needs anyway, started to outlast the host (a new map ended the last one).
    keepServerWarm();

    ChildProcess::Options options;
    options.argv = {m_plan.wine.loader, m_plan.hostExe, WineWindowsPath(m_plan.library)};
    options.setEnv = WineEnvironment(m_plan.prefix);
    // The library was written for a Chinese Windows: its ANSI calls must see the program's code page.
    std::string localeNote;
    for (auto &e : WineLocaleEnvironment(m_plan.codePage, m_plan.localeDir, &localeNote))
        options.setEnv.push_back(std::move(e));
    options.unsetEnv = WineUnsetEnvironment();
    options.stderrFile = m_plan.logFile;
    options.readSpin = kAnswerSpin;
    openLog(localeNote);
    std::string error;
    if (!m_child.start(options, &error)) {
        HostFault f = fault(HostFault::Kind::NotStarted);
        f.step = HostFault::Step::StartWine;
        throw HostFailure(f, operation, "cannot start " + m_plan.wine.loader + ": " + error);
    }
    const std::vector<uint8_t> reply =
        roundTrip(m_framing.hello, operation, Clock::now() + std::max<Clock::duration>(callTimeout(), kStartTimeout));
    const std::string refused = m_framing.checkHello ? m_framing.checkHello(reply) : std::string();
    if (!refused.empty()) {
        HostFault f = fault(HostFault::Kind::NotStarted);
        f.step = HostFault::Step::Greeting;
        fail(f, operation, refused);
    }
}

std::vector<uint8_t> WineHost::roundTrip(const std::vector<uint8_t> &frame, const std::string &operation,
                                         Clock::time_point deadline)
{
    // The whole time-out: what a time-out reports, and what a call gets again once the library's
    // own box has gone.
    const Clock::duration full = deadline - Clock::now();
    auto check = [&](ChildProcess::Io io, const char *what) {
        if (io == ChildProcess::Io::TimedOut) {
            HostFault f = fault(HostFault::Kind::TimedOut);
            f.seconds = wholeSeconds(std::chrono::duration_cast<std::chrono::milliseconds>(full));
            fail(f, operation, std::string("no answer while ") + what);
        }
        if (io == ChildProcess::Io::Closed) {
            // The host closed its end: it has ended or is about to; its status says how.
            HostFault f = fault(HostFault::Kind::Died);
            const int status = m_child.finish(1s);
            if (status >= 0 && WIFEXITED(status))
                f.exitCode = WEXITSTATUS(status);
            else if (status >= 0 && WIFSIGNALED(status))
                f.signal = WTERMSIG(status);
            fail(f, operation, std::string("the host ended while ") + what);
        }
    };
    check(m_child.writeAll(frame.data(), frame.size(), deadline), "sending the call");
    for (;;) {
        std::vector<uint8_t> reply(m_framing.headerSize);
        check(m_child.readExact(reply.data(), reply.size(), deadline), "reading the answer");
        size_t total = 0;
        // A length shorter than the header itself would make the rest's size wrap around.
        if (!m_framing.frameLength(reply.data(), &total) || total < m_framing.headerSize || total > kMaxFrame)
            fail(fault(HostFault::Kind::BrokenFrame), operation, "the answer is not a frame");
        reply.resize(total);
        check(m_child.readExact(reply.data() + m_framing.headerSize, total - m_framing.headerSize, deadline),
              "reading the answer");
        // While the library's own box waits for the operator, only the operator ends the call.
        const int notice = m_framing.notice ? m_framing.notice(reply.data(), reply.size()) : -1;
        if (notice < 0)
            return reply;
        deadline = notice == 1 ? Clock::time_point::max() : Clock::now() + full;
    }
}

std::vector<uint8_t> WineHost::exchange(const std::vector<uint8_t> &call, const std::string &operation)
{
    // running() tells of a child not yet reaped; one that died between calls is noticed only in
    // roundTrip, which fails that call.
    if (!m_child.running())
        start(operation);
    return roundTrip(call, operation, Clock::now() + callTimeout());
}
