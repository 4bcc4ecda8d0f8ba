// Any operation of the device library called generically: its arguments held in a
// wire::DecodedCall (the same storage the host calls the library's functions with), filled
// with values that differ between every two arguments, so that a swap anywhere shows.
#pragma once

#include <string>

#include "device/DeviceLibrary.h"
#include "device/bridge/WireFormat.h"

// Every argument distinct from every other of the same call and from those of another seed.
// A size argument holds a size its buffer's bound allows.
wire::DecodedCall DistinctArguments(deviceops::Op op, int seed);

// Calls the operation of `lib` with the arguments in `c` (outputs written there) and returns
// its result widened to int32_t: a bool as 0 or 1, void as 0.
int32_t CallWith(DeviceLibrary &lib, wire::DecodedCall &c);

// A readable account of the arguments, for comparing and for failure messages: scalars in
// decimal, buffers in hex, null pointers as "null".
std::string Describe(const wire::DecodedCall &c);
