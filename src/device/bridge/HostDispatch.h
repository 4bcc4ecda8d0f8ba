// The host's end of the wire: runs one decoded call against the library's C functions and
// encodes the result frame. Plain C++17, cross-built into the host program.
#pragma once

#include <vector>

#include "device/Tessaline.h"
#include "device/bridge/WireFormat.h"

struct HostFunctions {
    DeviceFunctions library;
    // The system's own call on the library's port handle, made inside the host.
    void (*closeHandle)(int32_t h) = nullptr;
    // The handles OpenCommPort returned and CloseHandle has not closed yet: CloseHandle closes
    // nothing else, least of all the host's own pipes.
    std::vector<int32_t> openPorts;
};

namespace wire {

// Behind every output buffer the library gets: zeroed slack, then a canary. A library that
// writes a little too far writes into the slack, not into the heap, and is caught.
constexpr size_t kOutputSlack = 4096;
constexpr size_t kCanarySize = 16;

// Calls the function the frame names with the frame's arguments and returns the result frame.
// A function the host could not resolve (null) gets an error frame naming it; bytes written past
// an output buffer's size an error frame of ErrOverrun naming the operation and the buffer.
Bytes Dispatch(DecodedCall &call, HostFunctions &functions);

} // namespace wire
