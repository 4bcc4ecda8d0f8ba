// A Windows library with the maker's 27 functions that misbehaves in ReadICCard: it raises an
// access violation (TL310_FAULT_CRASH) or never returns (TL310_FAULT_HANG). Every other function
// answers 0 at once, OpenCommPort a handle of 1.
#include <type_traits>
#include <windows.h>

#include "device/Tessaline.h"

// The arguments are ignored on purpose: only the misbehaviour matters.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {

template <class R> R answer(const char *name)
{
    if (lstrcmpA(name, "ReadICCard") == 0) {
#if defined(TL310_FAULT_CRASH)
        volatile int *nowhere = nullptr;
        *nowhere = 1;
#elif defined(TL310_FAULT_HANG)
        for (;;)
            Sleep(INFINITE);
#endif
    }
    if constexpr (!std::is_void_v<R>)
        return lstrcmpA(name, "OpenCommPort") == 0 ? R(1) : R(0);
}

} // namespace

extern "C" {
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    __declspec(dllexport) cret TL_CALL name params                                                                     \
    {                                                                                                                  \
        return answer<cret>(#name);                                                                                    \
    }
#include "device/DeviceOps.inc"
}
