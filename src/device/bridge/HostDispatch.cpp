/*
 * Runs one decoded call against the library's C functions and turns the outcome into a frame.
 * Dispatch first checks that the function was resolved, then enlarges the output buffers with
 * guard bytes, makes the call, and checks and removes the guard before encoding; that order
 * matters, because the encoder sends each buffer at its current size. CloseHandle takes a path of
 * its own, limited to the handles recorded in openPorts.
 */
#include "device/bridge/HostDispatch.h"

#include <algorithm>
#include <cstring>

namespace wire {

namespace {

using deviceops::ArgDir;
using deviceops::ArgSpec;
using deviceops::ArgType;

template <class Call> int32_t resultOf(Call call)
{
    return call();
}
// A void function answers 0.
#define TL_RESULT_Handle(call) resultOf([&] { return call; })
#define TL_RESULT_Bool(call) resultOf([&] { return call; })
#define TL_RESULT_Int(call) resultOf([&] { return call; })
#define TL_RESULT_Void(call) (call, 0)

Bytes missing(const char *name)
{
    return EncodeError(ErrMissing, std::string("the library lacks ") + name);
}

bool isOutputBuffer(const ArgSpec &a)
{
    return a.dir != ArgDir::In && (a.type == ArgType::Text || a.type == ArgType::Bytes);
}

// The pattern changes with the position (0xA5, 0x9E, 0xD3 and so on), so a run of one repeated
// byte written over the canary cannot match it.
uint8_t canaryByte(size_t i)
{
    return static_cast<uint8_t>(0xA5 ^ (i * 0x3B));
}

// Each present output buffer as the library gets it: its size, then the slack and the canary.
void guardOutputs(DecodedCall &call)
{
    const deviceops::OpSpec &shape = deviceops::SpecOf(call.op);
    for (int i = 0; i < shape.argCount; ++i) {
        DecodedCall::Arg &arg = call.args[i];
        if (!isOutputBuffer(shape.args[i]) || !arg.present)
            continue;
        const size_t size = arg.buffer.size();
        // Growing may move the buffer, so this must happen before run takes its address. The
        // existing content stays in front: 64 bytes become 64 + 4096 + 16 = 4176, with the canary
        // starting at 4160.
        arg.buffer.resize(size + kOutputSlack + kCanarySize, 0);
        for (size_t k = 0; k < kCanarySize; ++k)
            arg.buffer[size + kOutputSlack + k] = canaryByte(k);
    }
}

// The first output buffer the library wrote past, or -1; each buffer is cut back to its size.
int overrunOutput(DecodedCall &call)
{
    const deviceops::OpSpec &shape = deviceops::SpecOf(call.op);
    int first = -1;
    for (int i = 0; i < shape.argCount; ++i) {
        DecodedCall::Arg &arg = call.args[i];
        if (!isOutputBuffer(shape.args[i]) || !arg.present)
            continue;
        // Relies on guardOutputs having enlarged this same buffer; otherwise the unsigned
        // subtraction would wrap.
        const size_t size = arg.buffer.size() - kOutputSlack - kCanarySize;
        const uint8_t *slack = arg.buffer.data() + size;
        bool spoilt = std::any_of(slack, slack + kOutputSlack, [](uint8_t b) { return b != 0; });
        for (size_t k = 0; k < kCanarySize; ++k)
            spoilt = spoilt || slack[kOutputSlack + k] != canaryByte(k);
        if (spoilt && first < 0)
            first = i;
        // Done for every guarded buffer, even after a spoilt one was found: overrun reports this
        // size and EncodeResult sends it.
        arg.buffer.resize(size);
    }
    return first;
}

Bytes overrun(const DecodedCall &call, int arg)
{
    const deviceops::OpSpec &shape = deviceops::SpecOf(call.op);
    return EncodeError(ErrOverrun, std::string(shape.name) + " wrote past the buffer " + shape.args[arg].name + " of " +
                                       std::to_string(call.args[arg].buffer.size()) + " bytes");
}

int32_t run(DecodedCall &c, const DeviceFunctions &f)
{
    switch (c.op) {
        // clang-format off
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg) \
    case deviceops::Op::name: return TL_RESULT_##kind(f.name unpack);
#include "device/DeviceOps.inc"
        // clang-format on
    case deviceops::Op::CloseHandle: break;
    }
    // Reached for CloseHandle, which Dispatch answers before it gets here.
    return 0;
}

bool hasFunction(deviceops::Op op, const DeviceFunctions &f)
{
    switch (op) {
        // clang-format off
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg) \
    case deviceops::Op::name: return f.name != nullptr;
#include "device/DeviceOps.inc"
        // clang-format on
    case deviceops::Op::CloseHandle: break;
    }
    return false;
}

} // namespace

Bytes Dispatch(DecodedCall &call, HostFunctions &functions)
{
    if (call.op == deviceops::Op::CloseHandle) {
        if (!functions.closeHandle)
            return missing("CloseHandle");
        auto &open = functions.openPorts;
        // An unknown or already closed handle is answered with 0 like a closed one, but the system
        // is not asked to close anything.
        const auto known = std::find(open.begin(), open.end(), call.i32(0));
        if (known != open.end()) {
            open.erase(known);
            functions.closeHandle(call.i32(0));
        }
        return EncodeResult(call, 0);
    }
    if (!hasFunction(call.op, functions.library))
        return missing(deviceops::SpecOf(call.op).name);
    guardOutputs(call);
    const int32_t result = run(call, functions.library);
    const int spoilt = overrunOutput(call);
    if (spoilt >= 0)
        return overrun(call, spoilt);
    // -1 is a failed open and is not kept. A handle already listed is not added twice, so that a
    // single close removes it.
    if (call.op == deviceops::Op::OpenCommPort && result != -1 &&
        std::find(functions.openPorts.begin(), functions.openPorts.end(), result) == functions.openPorts.end())
        functions.openPorts.push_back(result);
    return EncodeResult(call, result);
}

} // namespace wire
