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

// Why an exchange failed, with its figures: the window words it for the operator.
struct HostFault {
    enum class Kind {
        NotStarted,  // Wine, the prefix or the host could not be started, or refused the greeting
        TimedOut,    // no answer within the time-out
        Died,        // the host ended or closed its pipe
        BrokenFrame, // the answer was not a frame
        Reported,    // the host answered with an error frame (its own words)
        CodecError,  // the codec refused the answer or an argument; the host was ended all the same
    };
    enum class Step { None, CreatePrefix, WritePorts, StartWine, Greeting };
    Kind kind = Kind::Died;
    Step step = Step::None; // NotStarted: where it stopped
    int seconds = 0;        // TimedOut: the time-out
    int exitCode = -1;      // Died: the host's exit code, when it exited
    int signal = 0;         // Died: the signal that ended it, when one did
    std::string logFile;    // where the host's standard error went; empty: nowhere
};

// The host has been ended when this is thrown. what(): the detail in English, for logs and tests.
class HostFailure : public std::runtime_error {
  public:
    HostFailure(HostFault fault, std::string operation, const std::string &detail)
        : std::runtime_error(detail), fault_(std::move(fault)), operation_(std::move(operation))
    {
    }
    HostFault::Kind kind() const { return fault_.kind; }
    const HostFault &fault() const { return fault_; }
    const std::string &operation() const { return operation_; }

  private:
    HostFault fault_;
    std::string operation_;
};

class WineHost {
  public:
    using Clock = ChildProcess::Clock;
    static constexpr std::chrono::milliseconds kDefaultFloor{30000};
    static constexpr std::chrono::milliseconds kMargin{5000};
    // No call waits longer, whatever time-out the operator typed (up to 2,147,483 s).
    static constexpr std::chrono::milliseconds kCeiling{120000};
    static constexpr size_t kMaxFrame = 1 << 20;
    // How long the program looks for an answer before its thread sleeps: a call that needs no
    // device (a block read of a card held in memory, the error code) is answered within it.
    static constexpr std::chrono::microseconds kAnswerSpin{300};
    // A log beyond this size is kept as <log>.old and started afresh.
    static constexpr long kMaxLogSize = 1 << 20;

    // The bounds of the prefix's steps: making it unpacks a Windows installation, far slower
    // than any call; bringing it up to date is a reg import and the end of its server.
    static PrefixTimeouts prefixTimeouts();

    WineHost(HostPlan plan, PortMap ports, HostFraming framing);
    ~WineHost();

    // The least time-out of any exchange; tests make it short.
    void setTimeoutFloor(std::chrono::milliseconds floor) { m_floor = floor; }
    // The library's own read/write time-out, as the program last set it.
    void setDeviceTimeout(int32_t milliseconds) { m_deviceTimeout = milliseconds; }
    std::chrono::milliseconds callTimeout() const;
    // Where the port map comes from at each start of the host (the operator may change it).
    void setPortSource(std::function<PortMap()> source) { m_portSource = std::move(source); }
    // The map the next start would use: the source's, else the one given at construction.
    PortMap currentPorts() const;
    // Ends a running host that was started with another map than currentPorts(), so that the
    // next call starts one with the operator's map. True when it did.
    bool restartIfPortsChanged();
    // Told true before a new prefix is made, false once it is there.
    void setPrefixNotice(std::function<void(bool creating)> notice) { m_notice = std::move(notice); }

    // Sends one call frame and returns the result frame; `operation` names the call in a failure.
    std::vector<uint8_t> exchange(const std::vector<uint8_t> &call, const std::string &operation);

    bool running() const { return m_child.running(); }
    pid_t pid() const { return m_child.pid(); }
    // Ends the host: its input closed, a moment to finish, then killed.
    void stop();
    // Starts the Wine server of the program's own prefix, when it has one, to stay a while after
    // its last process (it holds no port), so that the next host start finds it running: most of
    // a start is the server's. Nothing for a prefix the operator named. False when it could not.
    bool keepServerWarm();
    // Starts the host before the first call where that needs no prefix to be made, so that the
    // operator's first connect does not wait for Wine: a host holds no port until the library
    // opens one. A failure is left for the first call to meet and report. True when it runs.
    bool startAhead();
    // How long the server stays after its last process.
    static constexpr int kServerPersistSeconds = 600;

    const HostPlan &plan() const { return m_plan; }

  private:
    void start(const std::string &operation);
    std::vector<uint8_t> roundTrip(const std::vector<uint8_t> &frame, const std::string &operation,
                                   Clock::time_point deadline);
    [[noreturn]] void fail(HostFault fault, const std::string &operation, const std::string &detail);
    HostFault fault(HostFault::Kind kind) const;
    void openLog(const std::string &note);

    HostPlan m_plan;
    PortMap m_ports;
    HostFraming m_framing;
    std::chrono::milliseconds m_floor = kDefaultFloor;
    int32_t m_deviceTimeout = 0;
    std::function<void(bool)> m_notice;
    std::function<PortMap()> m_portSource;
    ChildProcess m_child;
};
