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
    BridgeFailure(std::string library, std::string operation, const std::string &detail, uint32_t remoteCode = 0)
        : wire::BridgeError(remoteCode ? Kind::Remote : Kind::Transport, detail, remoteCode),
          m_library(std::move(library)), m_operation(std::move(operation))
    {
    }
    const std::string &library() const { return m_library; }
    const std::string &operation() const { return m_operation; }

  private:
    std::string m_library, m_operation;
};

class BridgeLibrary : public WireLibrary {
  public:
    BridgeLibrary(HostPlan plan, PortMap ports);
    ~BridgeLibrary() override;

    WineHost &host() { return m_host; }
    const std::string &path() const { return m_host.plan().library; }

    // The library's read/write time-out also bounds how long a call may take.
    void SetPortRWCardTimeOut(int32_t h, int32_t milliseconds) override;

  protected:
    wire::Bytes exchange(const wire::Bytes &callFrame) override;

  private:
    std::optional<wire::RemoteError> m_refusal; // why the last host's greeting was refused
    WineHost m_host;
};

// The framing WineHost needs for the wire's frames. `refused` hears why a host's greeting was
// refused, as an error frame would say it (a host of another build: error 4).
HostFraming WireFraming(std::function<void(const wire::RemoteError &)> refused = {});
