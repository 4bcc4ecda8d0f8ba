#include "device/wine/BridgeLibrary.h"

#include "device/DeviceOpTable.h"

#include <utility>

namespace {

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
            return "the host's greeting is not a frame";
        }
        if (refused)
            refused(*refusal);
        return refusal->message;
    };
    return f;
}

BridgeLibrary::BridgeLibrary(HostPlan plan, PortMap ports)
    : m_host(std::move(plan), std::move(ports), WireFraming([this](const wire::RemoteError &e) { m_refusal = e; }))
{
}

BridgeLibrary::~BridgeLibrary() = default;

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
        const std::optional<wire::RemoteError> refusal = std::exchange(m_refusal, std::nullopt);
        if (refusal)
            throw BridgeFailure(path(), operation, refusal->message, refusal->code);
        throw BridgeFailure(path(), operation, e.what());
    }
    // A crash report is the host's last word: it has ended, and so has this host.
    if (const auto error = wire::DecodeError(answer.data(), answer.size())) {
        m_host.stop();
        throw BridgeFailure(path(), operation, error->message, error->code);
    }
    return answer;
}
