// The host process of one Windows library under Wine, as the program side of the bridge sees
// it: started on first use, every exchange bounded by a time-out, ended at the first fault and
// started afresh by the next call. What the frames hold is the codec's business; this class
// only needs to know where a frame ends and whether the host's greeting is acceptable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/wine/ChildProcess.h"
#include "device/wine/HostPlan.h"

struct HostFraming {
    size_t headerSize = 0;
    // The whole frame's length, header included, from its header; false for a broken header.
    std::function<bool(const uint8_t *header, size_t *total)> frameLength;
    std::vector<uint8_t> hello; // sent first, before any call
    // For a frame the host sends before its answer: 1 while the library shows a window and waits
    // for the operator (no time-out then), 0 when it is gone (the time-out starts again, in
    // full); -1 for any other frame. Unset: every frame is an answer.
    std::function<int(const uint8_t *frame, size_t size)> notice;
    // Empty when the host's reply to the greeting is accepted; else why not (English).
    std::function<std::string(const std::vector<uint8_t> &reply)> checkHello;
};

// Why an exchange failed. The host has been ended when this is thrown.
class HostFailure : public std::runtime_error {
  public:
    enum class Kind {
        NotStarted, // Wine, the prefix or the host could not be started, or refused the greeting
        TimedOut,   // no answer within the time-out
        Died,       // the host ended or closed its pipe
        BrokenFrame // the answer was not a frame
    };
    HostFailure(Kind kind, std::string operation, const std::string &detail)
        : std::runtime_error(detail), kind_(kind), operation_(std::move(operation))
    {
    }
    Kind kind() const { return kind_; }
    const std::string &operation() const { return operation_; }

  private:
    Kind kind_;
    std::string operation_;
};

class WineHost {
  public:
    using Clock = ChildProcess::Clock;
    static constexpr std::chrono::milliseconds kDefaultFloor{30000};
    static constexpr std::chrono::milliseconds kMargin{5000};
    static constexpr size_t kMaxFrame = 1 << 20;

    WineHost(HostPlan plan, PortMap ports, HostFraming framing);
    ~WineHost();

    // The least time-out of any exchange; tests make it short.
    void setTimeoutFloor(std::chrono::milliseconds floor) { m_floor = floor; }
    // The library's own read/write time-out, as the program last set it.
    void setDeviceTimeout(int32_t milliseconds) { m_deviceTimeout = milliseconds; }
    std::chrono::milliseconds callTimeout() const;
    // Where the port map comes from at each start of the host (the operator may change it).
    void setPortSource(std::function<PortMap()> source) { m_portSource = std::move(source); }
    // Told true before a new prefix is made, false once it is there.
    void setPrefixNotice(std::function<void(bool creating)> notice) { m_notice = std::move(notice); }

    // Sends one call frame and returns the result frame; `operation` names the call in a failure.
    std::vector<uint8_t> exchange(const std::vector<uint8_t> &call, const std::string &operation);

    bool running() const { return m_child.running(); }
    pid_t pid() const { return m_child.pid(); }
    // Ends the host: its input closed, a moment to finish, then killed.
    void stop();

    const HostPlan &plan() const { return m_plan; }

  private:
    void start(const std::string &operation);
    std::vector<uint8_t> roundTrip(const std::vector<uint8_t> &frame, const std::string &operation,
                                   Clock::time_point deadline);
    [[noreturn]] void fail(HostFailure::Kind kind, const std::string &operation, const std::string &detail);

    HostPlan m_plan;
    PortMap m_ports;
    HostFraming m_framing;
    std::chrono::milliseconds m_floor = kDefaultFloor;
    int32_t m_deviceTimeout = 0;
    std::function<void(bool)> m_notice;
    std::function<PortMap()> m_portSource;
    ChildProcess m_child;
};
