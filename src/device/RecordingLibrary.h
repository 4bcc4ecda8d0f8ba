// A device library that notes every call before handing it on: each call's arguments as the
// library sees them, its outputs after it, its result, the error code the program asked for
// after it, its time and how long it took. It stands in front of whichever backend the window
// drives, so that every backend is recorded the same way and no handler records anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceLibrary.h"
#include "device/DeviceOpTable.h"

// One argument's value at one moment of a call: scalars as numbers, texts and buffers as the
// bytes the library got or gave (a text up to its NUL).
struct DeviceCallValue {
    uint8_t arg = 0;    // index into the operation's ArgSpec
    bool after = false; // read back after the call (outputs, and in-out arguments a second time)
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

struct DeviceCall {
    deviceops::Op op{};
    int64_t startMs = 0;    // milliseconds since 1970, UTC
    int64_t durationNs = 0; // the backend's time alone
    int64_t result = 0;     // handle, boolean (0/1) or number; 0 for a void operation
    // The backend threw (the host of a Windows library failed): what it said.
    bool threw = false;
    std::string failure;
    // GetRecentErrCode's answer when the program asked right after this call.
    std::optional<int32_t> errCode;
    std::vector<DeviceCallValue> values;
};

// Where the calls go. Both are called on the thread that made the call.
class DeviceCallSink {
  public:
    virtual ~DeviceCallSink() = default;
    virtual void record(DeviceCall &&call) = 0;
    // The program asked GetRecentErrCode right after the last call recorded: its answer belongs
    // to that call.
    virtual void explain(int32_t errCode) = 0;
};

// The arguments that carry a key or a password, whose values are masked wherever a call is
// shown or written unless the operator asks to see them.
bool IsSecretArgument(const DeviceCall &call, int arg);

class RecordingLibrary : public DeviceLibrary {
  public:
    RecordingLibrary(DeviceLibrary &inner, DeviceCallSink &sink) : m_inner(inner), m_sink(sink) {}

    DeviceLibrary &inner() { return m_inner; }

#include "device/DeviceLibraryOverrides.inc"
    void CloseHandle(int32_t h) override;

  private:
    template <class Call, class... Slots> auto pass(deviceops::Op op, Call call, Slots... slots);

    DeviceLibrary &m_inner;
    DeviceCallSink &m_sink;
    // The last call recorded has not been explained by a GetRecentErrCode yet.
    bool m_explainable = false;
};
