/*
 * Builds device calls with recognisable arguments, carries them out on a device library and prints
 * them as text, so that calls can be compared argument by argument. The three functions share one
 * DecodedCall, and the operation's OpSpec tells which slots count and how each is read. CallWith
 * takes the call by non-const reference, so output can come back in its own slots, and Describe
 * can then be used before and after it.
 */
#include "support/DeviceCalls.h"

#include <cstdio>
#include <cstring>

using deviceops::ArgDir;
using deviceops::ArgType;

wire::DecodedCall DistinctArguments(deviceops::Op op, int seed)
{
    const deviceops::OpSpec &shape = deviceops::SpecOf(op);
    wire::DecodedCall c;
    c.op = op;
    // Every argument gets its own number: seed 1, operation 2, first argument gives 100000 + 200 +
    // 1 = 100201. Swapped arguments or calls therefore show.
    const int base = seed * 100000 + static_cast<int>(op) * 100;
    for (int i = 0; i < shape.argCount; ++i) {
        const deviceops::ArgSpec &a = shape.args[i];
        wire::DecodedCall::Arg &arg = c.args[i];
        const int v = base + i + 1;
        arg.i32 = v;
        arg.f64 = v + 0.25;
        // The upper half carries the number and the lower half a fixed pattern, so a value cut to
        // 32 bits loses its number.
        arg.i64 = (int64_t{v} << 32) | 0x5A5A;
        if (a.type == ArgType::Text && a.dir == ArgDir::In) {
            const std::string text = "t" + std::to_string(v);
            arg.buffer.assign(text.begin(), text.end());
            arg.buffer.push_back(0);
        } else if (a.type == ArgType::Text || a.type == ArgType::Bytes) {
            // A buffer whose length is passed along gets a size other than the usual one, for
            // example 28 for 50, so that code ignoring the length shows up.
            const size_t n = a.sizeArg >= 0 ? a.size / 2 + 3 : a.size;
            arg.buffer.resize(n);
            for (size_t k = 0; k < n; ++k)
                arg.buffer[k] = static_cast<uint8_t>(v * 7 + static_cast<int>(k) * 3 + 1);
        }
    }
    // Runs after the first loop, which gives every slot a number and would overwrite a length
    // whose slot comes after its buffer.
    for (int i = 0; i < shape.argCount; ++i)
        if (shape.args[i].sizeArg >= 0)
            c.args[shape.args[i].sizeArg].i32 = static_cast<int32_t>(c.args[i].buffer.size());
    return c;
}

namespace {
int32_t widenBool(bool v)
{
    return v ? 1 : 0;
}
int32_t widenHandle(int32_t v)
{
    return v;
}
int32_t widenInt(int32_t v)
{
    return v;
}
// The comma makes a call without a result yield 0, so it fits the same return statement as the
// others.
#define widenVoid(call) (call, 0)
} // namespace

int32_t CallWith(DeviceLibrary &lib, wire::DecodedCall &c)
{
    // clang-format off
    switch (c.op) {
// Each entry of DeviceOps.inc becomes one case; its kind is pasted onto widen to pick the
// conversion to int32_t.
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    case deviceops::Op::name:                                                                                          \
        return widen##kind(lib.name unpack);
#include "device/DeviceOps.inc"
    case deviceops::Op::CloseHandle:
        lib.CloseHandle(c.i32(0));
        return 0;
    }
    // clang-format on
    return -1;
}

std::string Describe(const wire::DecodedCall &c)
{
    const deviceops::OpSpec &shape = deviceops::SpecOf(c.op);
    std::string out = shape.name;
    for (int i = 0; i < shape.argCount; ++i) {
        const deviceops::ArgSpec &a = shape.args[i];
        const wire::DecodedCall::Arg &arg = c.args[i];
        out += std::string(" ") + a.name + "=";
        if (!arg.present) {
            out += "null";
            continue;
        }
        char buf[64];
        switch (a.type) {
        case ArgType::I32: out += std::to_string(arg.i32); break;
        case ArgType::F64:
            // Seventeen significant digits tell any two different doubles apart.
            std::snprintf(buf, sizeof buf, "%.17g", arg.f64);
            out += buf;
            break;
        case ArgType::I64: out += std::to_string(arg.i64); break;
        case ArgType::Text:
        case ArgType::Bytes:
            for (uint8_t b : arg.buffer) {
                std::snprintf(buf, sizeof buf, "%02x", b);
                out += buf;
            }
            break;
        }
    }
    return out;
}
