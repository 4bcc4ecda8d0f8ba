// The simulator as a Windows library whose card reads misbehave: ReadICCard and ReadICCardEx
// raise an access violation (TL310_FAULT_CRASH) or never return (TL310_FAULT_HANG). Every other
// function is the simulator's own, so a window connects, writes and reads sectors as usual and
// meets the fault only when it reads a card.
#include <cstdint>
#include <type_traits>
#include <windows.h>

#include "device/Tessaline.h"

// The arguments are ignored on purpose: only the misbehaviour matters.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {

int32_t misbehave()
{
#if defined(TL310_FAULT_CRASH)
    volatile int *nowhere = nullptr;
    *nowhere = 1;
#elif defined(TL310_FAULT_HANG)
    for (;;)
        Sleep(INFINITE);
#endif
    return 0;
}

} // namespace

extern "C" __declspec(dllexport) int32_t TL_CALL ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money,
                                                            int32_t *times, int32_t *style)
{
    return misbehave();
}

extern "C" __declspec(dllexport) int32_t TL_CALL ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd,
                                                              int32_t *money, int32_t *times, int32_t *r1, int32_t *r2,
                                                              int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos,
                                                              int32_t *groupId, int32_t *style)
{
    return misbehave();
}

static_assert(std::is_same<decltype(&ReadICCard), PFN_ReadICCard>::value, "ReadICCard");
static_assert(std::is_same<decltype(&ReadICCardEx), PFN_ReadICCardEx>::value, "ReadICCardEx");
