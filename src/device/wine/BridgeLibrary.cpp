/*
 * Sends each library call as one frame to a host process and turns a failure on the way into a
 * BridgeFailure. exchange() hands the frame to m_host, which starts a host when none runs and has
 * its greeting judged by the callbacks of WireFraming(). The reason for a refused greeting travels
 * apart from the exception: the callback stores it in m_refusal, and exchange() picks it up when
 * the HostFailure arrives.
 */
#include "device/wine/BridgeLibrary.h"

#include "device/DeviceOpTable.h"

#include <utility>

namespace {

// The byte after the header holds the operation number, counted from 1, so 1 names kOps[0]. A
// frame without a body or a number outside the table gives "?", and the failure can still be
// reported.
std::string operationOf(const wire::Bytes &frame)
{
    if (frame.size() > wire::kHeaderSize) {
        const int op = frame[wire::kHeaderSize];
        if (op >= 1 && op <= deviceops::kOpCount)
            return deviceops::kOps[op - 1].name;
    }
    return "?";
}

} // namespace

HostFraming WireFraming(std::function<void(const wire::RemoteError &)> refused)
{
    HostFraming f;
    f.headerSize = wire::kHeaderSize;
    f.frameLength = [](const uint8_t *header, size_t *total) {
        const auto h = wire::ParseHeader(header);
        if (!h)
            return false;
        *total = wire::kHeaderSize + h->bodyLength;
        return true;
    };
    f.hello = wire::EncodeHello();
    // -1 marks an ordinary answer, which ends WineHost::roundTrip(). A state from 0 up makes it
    // read another frame: 1 lifts the deadline, the others grant the full time-out again.
    f.notice = [](const uint8_t *frame, size_t size) -> int {
        const auto state = wire::DecodeNotice(frame, size);
        return state ? int(*state) : -1;
    };
    f.checkHello = [refused](const wire::Bytes &reply) -> std::string {
        std::optional<wire::RemoteError> refusal;
        if (const auto hello = wire::DecodeHello(reply.data(), reply.size())) {
            if (wire::SameBuild(*hello))
                return {};
            // A host of another build would run other functions with the same numbers.
            refusal = wire::RemoteError{wire::ErrVersion,
                                        wire::VersionMismatch(*hello, {wire::kVersion, wire::kTableFingerprint})};
        } else if (const auto error = wire::DecodeError(reply.data(), reply.size())) {
            refusal = error;
        } else {
            // `refused` is not called here, so m_refusal stays empty and exchange() reports this
            // text with code 0.
            return "the host's greeting is not a frame";
        }
        if (refused)
            refused(*refusal);
        return refusal->message;
    };
    return f;
}

// The callback writes m_refusal, which is declared before m_host and therefore outlives it.
BridgeLibrary::BridgeLibrary(HostPlan plan, PortMap ports)
    : m_host(std::move(plan), std::move(ports), WireFraming([this](const wire::RemoteError &e) { m_refusal = e; }))
{
}

BridgeLibrary::~BridgeLibrary() = default;

int32_t BridgeLibrary::OpenCommPort(int32_t port, int32_t baud)
{
    m_portProblem = PortProblem();
    m_host.restartIfPortsChanged();
    const PortMap ports = m_host.currentPorts();
    const auto mapped = ports.find(port);
    if (mapped != ports.end()) {
        // Wine opens a COM port whose device is missing and fails only at its first read: the
        // operator would see "no answer" where the cable is unplugged.
        const DeviceAccess access = CheckSerialDevice(mapped->second);
        if (access != DeviceAccess::Ok) {
            m_portProblem = {port, mapped->second, access};
            return -1;
        }
    }
    return WireLibrary::OpenCommPort(port, baud);
}

bool BridgeLibrary::startHostAhead()
{
    const bool running = m_host.startAhead();
    // WineHost::startAhead() swallows the HostFailure of a refused greeting, but the callback has
    // already filled m_refusal. Left there, it would lend its text and code to a later, unrelated
    // failure such as a time-out.
    m_refusal.reset();
    return running;
}

void BridgeLibrary::SetPortRWCardTimeOut(int32_t h, int32_t milliseconds)
{
    m_host.setDeviceTimeout(milliseconds);
    WireLibrary::SetPortRWCardTimeOut(h, milliseconds);
}

wire::Bytes BridgeLibrary::exchange(const wire::Bytes &callFrame)
{
    const std::string operation = operationOf(callFrame);
    wire::Bytes answer;
    try {
        answer = m_host.exchange(callFrame, operation);
    } catch (const HostFailure &e) {
        // Emptied as it is read, so that one refusal is reported once.
        const std::optional<wire::RemoteError> refusal = std::exchange(m_refusal, std::nullopt);
        if (refusal)
            throw BridgeFailure(path(), operation, e.fault(), refusal->message, refusal->code);
        throw BridgeFailure(path(), operation, e.fault(), e.what());
    }
    // A crash report is the host's last word: it has ended, and so has this host.
    if (const auto error = wire::DecodeError(answer.data(), answer.size())) {
        m_host.stop();
        HostFault fault;
        fault.kind = HostFault::Kind::Reported;
        fault.logFile = m_host.plan().logFile;
        throw BridgeFailure(path(), operation, fault, error->message, error->code);
    }
    return answer;
}

void BridgeLibrary::codecFailed(deviceops::Op op, const wire::BridgeError &error)
{
    // An answer the codec cannot take leaves the host's state unknown: it is ended like any other fault.
    m_host.stop();
    HostFault fault;
    fault.kind = HostFault::Kind::CodecError;
    fault.logFile = m_host.plan().logFile;
    // Code 0 lets the codec's own kind through: BridgeFailure turns any other code into
    // Kind::Remote.
    throw BridgeFailure(path(), deviceops::SpecOf(op).name, fault, error.what(), 0, error.kind());
}
