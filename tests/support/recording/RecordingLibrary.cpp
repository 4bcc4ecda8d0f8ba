// A device library with the maker's C interface that only records: each call appends one line
// describing what arrived to the file TL310_RECORDING_FILE names, writes outputs that differ from
// every input, and returns a result of its own. The round-trip test compares both ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "device/Tessaline.h"
#include "support/DeviceCalls.h"
#include "support/recording/Recording.h"

#ifdef _WIN32
#define TL_EXPORT extern "C" __declspec(dllexport)
#else
#define TL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using deviceops::ArgDir;
using deviceops::ArgType;

namespace {

// A slot holds the address of a parameter, so a value passed directly is read with one
// dereference.
template <class T> T valueIn(const void *slot)
{
    return *static_cast<const T *>(slot);
}
// For a pointer parameter the slot is the address of that pointer, and the result is the caller's
// own address, possibly null.
template <class T> T *pointerIn(const void *slot)
{
    return *static_cast<T *const *>(slot);
}

// Size in bytes of a buffer argument: the table's fixed size when sizeArg is negative, otherwise
// the value of the argument that sizeArg indexes. A size of zero or less counts as 0, so a
// negative number never turns into a huge size_t.
size_t bufferSize(const deviceops::ArgSpec &a, const void *const *slots)
{
    if (a.sizeArg < 0)
        return a.size;
    const int32_t n = valueIn<int32_t>(slots[a.sizeArg]);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Rebuilds the call from its parameter addresses, appends its description to the recording, and
// only then fills the outputs. The slots must stand in the order of the operation's argument
// table, since both loops pair them by index.
int32_t record(deviceops::Op op, std::initializer_list<const void *> list)
{
    const void *const *slots = list.begin();
    const deviceops::OpSpec &shape = deviceops::SpecOf(op);
    wire::DecodedCall arrived;
    arrived.op = op;
    for (int i = 0; i < shape.argCount; ++i) {
        const deviceops::ArgSpec &a = shape.args[i];
        wire::DecodedCall::Arg &arg = arrived.args[i];
        // Input scalars arrive by value, so their slot already points at the value; outputs, texts
        // and byte buffers need one more step through the pointer.
        const bool pointer = a.dir != ArgDir::In || a.type == ArgType::Text || a.type == ArgType::Bytes;
        const void *value = pointer ? pointerIn<const void>(slots[i]) : slots[i];
        // A null pointer is recorded as absent and its contents are never read.
        arg.present = value != nullptr;
        if (!value)
            continue;
        if (a.type == ArgType::I32)
            arg.i32 = *static_cast<const int32_t *>(value);
        else if (a.type == ArgType::F64)
            arg.f64 = *static_cast<const double *>(value);
        else if (a.type == ArgType::I64)
            arg.i64 = *static_cast<const int64_t *>(value);
        else if (a.dir == ArgDir::In && a.type == ArgType::Text)
            arg.buffer.assign(static_cast<const uint8_t *>(value),
                              static_cast<const uint8_t *>(value) + std::strlen(static_cast<const char *>(value)) + 1);
        else
            arg.buffer.assign(static_cast<const uint8_t *>(value),
                              static_cast<const uint8_t *>(value) + bufferSize(a, slots));
    }
    // The file is closed again within the call, so the line can be read as soon as the call
    // returns. Binary mode keeps the newline a single byte on Windows too.
    if (const char *file = std::getenv(kRecordingFileEnv)) {
        if (std::FILE *f = std::fopen(file, "ab")) {
            const std::string line = Describe(arrived) + "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }

    // Made after the recording, so the line shows the output buffers as the caller left them.
    const wire::DecodedCall answer = DistinctArguments(op, kRecordedSeed);
    for (int i = 0; i < shape.argCount; ++i) {
        const deviceops::ArgSpec &a = shape.args[i];
        if (a.dir == ArgDir::In || !arrived.args[i].present)
            continue;
        void *p = pointerIn<void>(slots[i]);
        if (a.type == ArgType::I32)
            *static_cast<int32_t *>(p) = answer.args[i].i32;
        else if (a.type == ArgType::F64)
            *static_cast<double *>(p) = answer.args[i].f64;
        else if (a.type == ArgType::I64)
            *static_cast<int64_t *>(p) = answer.args[i].i64;
        else
            std::memcpy(p, answer.args[i].data(), std::min(answer.args[i].buffer.size(), bufferSize(a, slots)));
    }
    return RecordedResult(op);
}

int32_t asHandle(int32_t r)
{
    return r;
}
// The upper bytes stay set: operation 3 gives 0x301, of which the round-trip test counts only the
// low byte as the boolean.
int32_t asBool(int32_t r)
{
    return r;
}
int32_t asInt(int32_t r)
{
    return r;
}
// Lets the macro below use the same return statement for functions without a result.
void asVoid(int32_t) {}

} // namespace

// Defines one exported C function per table entry. The kind is pasted onto "as" to pick the result
// helper, and the slots become the list of parameter addresses that record reads.
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    TL_EXPORT cret TL_CALL name params                                                                                 \
    {                                                                                                                  \
        return as##kind(record(deviceops::Op::name, {TL_LIST slots}));                                                 \
    }
#include "device/DeviceOps.inc"
