// A C function's result as the DeviceLibrary gives it, by the kind of result in the operation
// table: a boolean is the low byte of the 32-bit result (the library sets only that byte on
// purpose; the upper bytes may hold leftovers), a handle or a number is the result itself, and a
// void function gives nothing.
#pragma once

#include "device/DeviceOpTable.h"

template <deviceops::ResultKind kind, class Call> auto FromCResult(Call call)
{
    if constexpr (kind == deviceops::ResultKind::Void)
        call();
    else if constexpr (kind == deviceops::ResultKind::Bool)
        return (call() & 0xFF) != 0;
    else
        return call();
}
