// Both ends of the wire to the library host on any bytes. The first byte picks the end.
// Host: DecodeCall either refuses the frame or yields a call that encodes back to the very same
// bytes, and whose result frame the program's decoder takes. Program: DecodeResult, for a call
// of the operation the second byte names, either throws BridgeError or takes the frame; it never
// reads or writes outside the frame or the caller's buffers (the sanitizers watch that).
#include "FuzzCheck.h"
#include "device/bridge/WireFormat.h"

#include <cstring>

namespace {

// The parameters of a call as the program's side sees them: slot i points at parameter i,
// and a pointer parameter points into the call's own storage.
struct Parameters {
    const void *slots[deviceops::kMaxArgs] = {};
    const void *pointers[deviceops::kMaxArgs] = {};

    explicit Parameters(wire::DecodedCall &c)
    {
        const deviceops::OpSpec &shape = deviceops::SpecOf(c.op);
        for (int i = 0; i < shape.argCount; ++i) {
            const deviceops::ArgSpec &a = shape.args[i];
            wire::DecodedCall::Arg &arg = c.args[i];
            const bool pointer = a.dir != deviceops::ArgDir::In || a.type == deviceops::ArgType::Text ||
                                 a.type == deviceops::ArgType::Bytes;
            void *value = a.type == deviceops::ArgType::I32   ? static_cast<void *>(&arg.i32)
                          : a.type == deviceops::ArgType::F64 ? static_cast<void *>(&arg.f64)
                          : a.type == deviceops::ArgType::I64 ? static_cast<void *>(&arg.i64)
                                                              : static_cast<void *>(arg.data());
            if (!pointer) {
                slots[i] = value;
                continue;
            }
            pointers[i] = arg.present ? value : nullptr;
            slots[i] = &pointers[i];
        }
    }
};

void host(const uint8_t *data, size_t size)
{
    std::optional<wire::DecodedCall> call = wire::DecodeCall(data, size);
    if (!call)
        return;
    Parameters p(*call);
    const wire::Bytes again = wire::EncodeCall(call->op, p.slots);
    FUZZ_CHECK(again.size() == size && std::memcmp(again.data(), data, size) == 0);
    wire::DecodedCall answered = *call;
    const wire::Bytes result = wire::EncodeResult(answered, 1);
    FUZZ_CHECK(wire::DecodeResult(call->op, p.slots, result.data(), result.size()) == 1);
}

void program(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    wire::DecodedCall call;
    call.op = static_cast<deviceops::Op>(data[0] % deviceops::kOpCount + 1);
    const deviceops::OpSpec &shape = deviceops::SpecOf(call.op);
    for (int i = 0; i < shape.argCount; ++i) {
        const deviceops::ArgSpec &a = shape.args[i];
        if (a.type == deviceops::ArgType::Text || a.type == deviceops::ArgType::Bytes)
            call.args[i].buffer.assign(a.sizeArg >= 0 ? a.size / 2 : a.size, 0);
        if (a.dir == deviceops::ArgDir::In && a.type == deviceops::ArgType::Text)
            call.args[i].buffer.assign(1, 0);
    }
    for (int i = 0; i < shape.argCount; ++i)
        if (shape.args[i].sizeArg >= 0)
            call.args[shape.args[i].sizeArg].i32 = static_cast<int32_t>(call.args[i].buffer.size());
    Parameters p(call);
    try {
        wire::DecodeResult(call.op, p.slots, data + 1, size - 1);
    } catch (const wire::BridgeError &e) {
        FUZZ_CHECK(e.kind() == wire::BridgeError::Kind::BadFrame || e.kind() == wire::BridgeError::Kind::Remote);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        host(data + 1, size - 1);
    else
        program(data + 1, size - 1);
    wire::DecodeHello(data, size);
    wire::DecodeError(data, size);
    wire::DecodeNotice(data, size);
    if (size >= wire::kHeaderSize)
        wire::ParseHeader(data);
    return 0;
}
