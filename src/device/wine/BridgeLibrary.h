// The maker's Windows library, run by tl310-dllhost under Wine and reached over the wire. The
// host starts at the first call, not when the program starts. A call that fails on the way (a
// time-out, a dead host, a broken frame, a crash in the library) ends the host and throws
// BridgeFailure naming the library and the operation; the next call starts a fresh host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/bridge/WireLibrary.h"
#include "device/wine/WineHost.h"

class BridgeFailure : public wire::BridgeError {
  public:
    // remoteCode: the code of the host's error frame (the kind is then Remote), 0 for none.
    // codecKind: for a call the codec refused, how (BadFrame, TooLong); else Transport.
    BridgeFailure(std::string library, std::string operation, HostFault fault, const std::string &detail,
                  uint32_t remoteCode = 0, Kind codecKind = Kind::Transport)
        : wire::BridgeError(remoteCode ? Kind::Remote : codecKind, detail, remoteCode), m_library(std::move(library)),
          m_operation(std::move(operation)), m_fault(std::move(fault))
    {
    }
    const std::string &library() const { return m_library; }
    const std::string &operation() const { return m_operation; }
    // The cause with its figures; what() is the detail (the host's own words for Reported).
    const HostFault &fault() const { return m_fault; }

  private:
    std::string m_library, m_operation;
    HostFault m_fault;
};

// Why the device of a mapped COM port cannot be opened, before the library is asked to.
struct PortProblem {
    int port = 0;
    std::string device;
    DeviceAccess access = DeviceAccess::Ok;
};

class BridgeLibrary : public WireLibrary {
  public:
    BridgeLibrary(HostPlan plan, PortMap ports);
    ~BridgeLibrary() override;

    WineHost &host() { return m_host; }
    const std::string &path() const { return m_host.plan().library; }

    // The host started ahead of the first call (WineHost::startAhead); what a refused start said
    // is not kept for a later call to report.
    bool startHostAhead();

    // The library's read/write time-out also bounds how long a call may take.
    void SetPortRWCardTimeOut(int32_t h, int32_t milliseconds) override;
    // A changed port map ends the host first, so that the port opens as the operator mapped it.
    // A mapped device that is absent, no character device or not readable and writable fails the
    // open as the library does (-1) without asking it; lastPortProblem() then says why.
    int32_t OpenCommPort(int32_t port, int32_t baud) override;
    // The problem of the last OpenCommPort; access Ok when it had none.
    const PortProblem &lastPortProblem() const { return m_portProblem; }

  protected:
    wire::Bytes exchange(const wire::Bytes &callFrame) override;
    void codecFailed(deviceops::Op op, const wire::BridgeError &error) override;

  private:
    std::optional<wire::RemoteError> m_refusal; // why the last host's greeting was refused
    WineHost m_host;
    PortProblem m_portProblem;
};

// The framing WineHost needs for the wire's frames. `refused` hears why a host's greeting was
// refused, as an error frame would say it (a host of another build: error 4).
HostFraming WireFraming(std::function<void(const wire::RemoteError &)> refused = {});
