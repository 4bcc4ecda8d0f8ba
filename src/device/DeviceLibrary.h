// The device seam: one virtual per operation of the maker's library, in the argument order of
// the C functions (declared once, in ops/DeviceOps.table). The backends behind it: the vendor
// library, the simulated issuer, the wire to a library in another process, and the tests'
// mock. Boolean results are already reduced to the low byte of the C result.
#pragma once

#include <cstdint>

class DeviceLibrary {
  public:
    virtual ~DeviceLibrary() = default;

#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    virtual ret name params = 0;
#include "device/DeviceOps.inc"

    // Closing the port handle is the backend's business: the simulator's handles are not
    // operating-system handles.
    virtual void CloseHandle(int32_t h) = 0;
};
