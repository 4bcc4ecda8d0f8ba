#include "device/bridge/WireLibrary.h"

#include "device/CResult.h"

int32_t WireLibrary::call(deviceops::Op op, std::initializer_list<const void *> slots)
{
    try {
        const wire::Bytes answer = exchange(wire::EncodeCall(op, slots.begin()));
        return wire::DecodeResult(op, slots.begin(), answer.data(), answer.size());
    } catch (const wire::BridgeError &e) {
        if (e.kind() == wire::BridgeError::Kind::BadFrame || e.kind() == wire::BridgeError::Kind::TooLong)
            codecFailed(op, e);
        throw;
    }
}

void WireLibrary::codecFailed(deviceops::Op, const wire::BridgeError &) {}

#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    ret WireLibrary::name params                                                                                       \
    {                                                                                                                  \
        return FromCResult<deviceops::ResultKind::kind>([&] { return call(deviceops::Op::name, {TL_LIST slots}); });   \
    }
#include "device/DeviceOps.inc"

void WireLibrary::CloseHandle(int32_t h)
{
    // The result is dropped, yet a failed exchange or an error frame still throws
    // wire::BridgeError to the caller.
    call(deviceops::Op::CloseHandle, {&h});
}
