// The host's end of the wire: runs one decoded call against the library's C functions and
// encodes the result frame. Plain C++17, cross-built into the host program.
#pragma once

#include "device/Tessaline.h"
#include "device/bridge/WireFormat.h"

struct HostFunctions {
    DeviceFunctions library;
    // The system's own call on the library's port handle, made inside the host.
    void (*closeHandle)(int32_t h) = nullptr;
};

namespace wire {

// Calls the function the frame names with the frame's arguments and returns the result frame.
// A function the host could not resolve (null) gets an error frame naming it.
Bytes Dispatch(DecodedCall &call, const HostFunctions &functions);

} // namespace wire
