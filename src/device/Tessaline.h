// C interface of the issuer maker's device library, as the library exports it: one function
// type PFN_<name> per operation of ops/DeviceOps.table, and DeviceFunctions, one pointer of
// each. Results typed int32_t that mean success are booleans: only their low byte counts.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TL_CALL __stdcall
#else
#define TL_CALL
#endif

extern "C" {
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    typedef cret(TL_CALL *PFN_##name) params;
#include "device/DeviceOps.inc"
}

struct DeviceFunctions {
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg) PFN_##name name;
#include "device/DeviceOps.inc"
};
