#include "device/wine/WineHost.h"

#include <algorithm>

namespace {

// Making a prefix unpacks a Windows installation: far slower than any call.
constexpr std::chrono::seconds kPrefixTimeout{180};
// Starting Wine and the host, up to the host's hello, on a busy machine.
constexpr std::chrono::seconds kStartTimeout{60};

} // namespace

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
    return std::max(m_floor, device + kMargin);
}

void WineHost::stop()
{
    if (m_child.running())
        m_child.finish(std::chrono::milliseconds(500));
}

void WineHost::fail(HostFailure::Kind kind, const std::string &operation, const std::string &detail)
{
    m_child.kill();
    throw HostFailure(kind, operation, detail);
}

void WineHost::start(const std::string &operation)
{
    if (m_portSource)
        m_ports = m_portSource();
    const bool creating = PrefixNeedsCreating(m_plan.prefix);
    if (creating && m_notice)
        m_notice(true);
    const PrefixResult prefix =
        PreparePrefix(m_plan.wine, m_plan.prefix, m_ports, m_plan.ownPrefix, creating ? kPrefixTimeout : callTimeout());
    if (creating && m_notice)
        m_notice(false);
    if (!prefix.ok)
        throw HostFailure(HostFailure::Kind::NotStarted, operation, prefix.error);

    ChildProcess::Options options;
    options.argv = {m_plan.wine.loader, m_plan.hostExe, WineWindowsPath(m_plan.library)};
    options.setEnv = WineEnvironment(m_plan.prefix);
    options.unsetEnv = WineUnsetEnvironment();
    std::string error;
    if (!m_child.start(options, &error))
        throw HostFailure(HostFailure::Kind::NotStarted, operation,
                          "cannot start " + m_plan.wine.loader + ": " + error);
    const std::vector<uint8_t> reply =
        roundTrip(m_framing.hello, operation, Clock::now() + std::max<Clock::duration>(callTimeout(), kStartTimeout));
    const std::string refused = m_framing.checkHello ? m_framing.checkHello(reply) : std::string();
    if (!refused.empty())
        fail(HostFailure::Kind::NotStarted, operation, refused);
}

std::vector<uint8_t> WineHost::roundTrip(const std::vector<uint8_t> &frame, const std::string &operation,
                                         Clock::time_point deadline)
{
    auto check = [&](ChildProcess::Io io, const char *what) {
        if (io == ChildProcess::Io::TimedOut)
            fail(HostFailure::Kind::TimedOut, operation, std::string("no answer while ") + what);
        if (io == ChildProcess::Io::Closed)
            fail(HostFailure::Kind::Died, operation, std::string("the host ended while ") + what);
    };
    const Clock::duration full = deadline - Clock::now();
    check(m_child.writeAll(frame.data(), frame.size(), deadline), "sending the call");
    for (;;) {
        std::vector<uint8_t> reply(m_framing.headerSize);
        check(m_child.readExact(reply.data(), reply.size(), deadline), "reading the answer");
        size_t total = 0;
        if (!m_framing.frameLength(reply.data(), &total) || total < m_framing.headerSize || total > kMaxFrame)
            fail(HostFailure::Kind::BrokenFrame, operation, "the answer is not a frame");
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
    if (!m_child.running())
        start(operation);
    return roundTrip(call, operation, Clock::now() + callTimeout());
}
