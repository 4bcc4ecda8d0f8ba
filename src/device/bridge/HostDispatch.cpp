/*
 * Picks the C function for a decoded call, runs it and frames the answer. The DecodedCall serves
 * both ways: EncodeResult reads the outputs back from it, so the function has to run first. A null
 * function pointer is answered with an error frame instead of being called.
 */
#include "device/bridge/HostDispatch.h"

namespace wire {

namespace {

template <class Call> int32_t resultOf(Call call)
{
    return call();
}
// A void function answers 0.
#define TL_RESULT_Handle(call) resultOf([&] { return call; })
// A boolean is passed on whole, upper bytes included; it is not reduced to its low byte here.
#define TL_RESULT_Bool(call) resultOf([&] { return call; })
#define TL_RESULT_Int(call) resultOf([&] { return call; })
#define TL_RESULT_Void(call) (call, 0)

Bytes missing(const char *name)
{
    return EncodeError(ErrMissing, std::string("the library lacks ") + name);
}

} // namespace

Bytes Dispatch(DecodedCall &call, const HostFunctions &functions)
{
    DecodedCall &c = call;
    const DeviceFunctions &f = functions.library;
    switch (call.op) {
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    case deviceops::Op::name:                                                                                          \
        if (!f.name)                                                                                                   \
            return missing(#name);                                                                                     \
        return EncodeResult(call, TL_RESULT_##kind(f.name unpack));
#include "device/DeviceOps.inc"
    // Handled apart from the operations of the library: it has its own pointer, and argument 0 is
    // the handle.
    case deviceops::Op::CloseHandle:
        if (!functions.closeHandle)
            return missing("CloseHandle");
        functions.closeHandle(c.i32(0));
        return EncodeResult(call, 0);
    }
    return EncodeError(ErrBadFrame, "unknown operation");
}

} // namespace wire
