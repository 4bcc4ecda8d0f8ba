/*
 * Records every device call around the backend that carries it out. The generated wrappers give
 * pass the addresses of their own parameters; pass copies the inputs through them, runs the
 * backend, copies the outputs through the same addresses and hands the record to the sink.
 * m_explainable is set once a call has been recorded without a failure, so that a GetRecentErrCode
 * straight after it is attached to that record. A table of operation and argument pairs decides
 * which values count as secret.
 */
#include "device/RecordingLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

using deviceops::ArgDir;
using deviceops::Op;
using deviceops::OpSpec;
using deviceops::SpecOf;

namespace {

// Written out because std::strcmp is not constexpr and the secrets table is built at compile time.
// The loop stops at the first difference or at the end of a, so "ab" against "abc" ends by
// comparing NUL with c and gives false.
constexpr bool sameName(const char *a, const char *b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Gives -1 for an unknown name: allNamed turns that into a build error for the table, and in
// namesTrailer it matches no recorded value, since DeviceCallValue::arg is unsigned.
constexpr int argIndex(Op op, const char *name)
{
    const OpSpec &shape = SpecOf(op);
    for (int i = 0; i < shape.argCount; ++i)
        if (sameName(shape.args[i].name, name))
            return i;
    return -1;
}

struct Secret {
    Op op;
    int arg;
    // Only where the block named by the call's blockCode is a sector trailer: its keys.
    bool trailerOnly;
};

constexpr Secret kSecrets[] = {
    {Op::SetSecurityCode, argIndex(Op::SetSecurityCode, "oldCode"), false},
    {Op::SetSecurityCode, argIndex(Op::SetSecurityCode, "newCode"), false},
    {Op::WriteICCardPassWord, argIndex(Op::WriteICCardPassWord, "trailer"), false},
    {Op::ReadICCardEx, argIndex(Op::ReadICCardEx, "overPwd"), false},
    {Op::WriteICCardEx, argIndex(Op::WriteICCardEx, "overPwd"), false},
    {Op::WriteCardMessage, argIndex(Op::WriteCardMessage, "block"), true},
    {Op::ReadCardMessage, argIndex(Op::ReadCardMessage, "block"), true},
};

constexpr bool allNamed()
{
    for (const Secret &s : kSecrets)
        if (s.arg < 0)
            return false;
    return true;
}
static_assert(allNamed(), "a secret names an argument the operation table does not have");

bool namesTrailer(const DeviceCall &call)
{
    const int blockCode = argIndex(call.op, "blockCode");
    // The code is read from the input values. A trailer is the last block of a group of four: 71 &
    // 63 is 7 and 7 % 4 is 3, so 71 names one, while 8 gives 0. The mask also keeps a negative
    // code from giving a negative remainder.
    for (const DeviceCallValue &v : call.values)
        if (v.arg == blockCode && !v.after)
            return (v.integer & 63) % 4 == 3;
    // Without the block code nothing says the block is not a trailer.
    return true;
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Reads the arguments of one call through the addresses of its parameters: before the call the
// inputs, after it the outputs (in-out arguments both times).
struct Capture {
    DeviceCall &call;
    bool after;
    const OpSpec &shape;

    DeviceCallValue &add(int arg)
    {
        DeviceCallValue &v = call.values.emplace_back();
        v.arg = static_cast<uint8_t>(arg);
        v.after = after;
        return v;
    }
    bool wanted(int arg) const
    {
        const ArgDir dir = shape.args[arg].dir;
        // In-out arguments are wanted at both moments. For the others the comparison holds for an
        // output after the call, and for an input before it, where both sides are false.
        return dir == ArgDir::InOut || (dir == ArgDir::Out) == after;
    }
    // The bytes an output buffer may hold: its size, or the size the call passed, within the bound.
    size_t bufferSize(int arg) const
    {
        const deviceops::ArgSpec &a = shape.args[arg];
        if (a.sizeArg < 0)
            return a.size;
        // The length is the one recorded before the call, so the inputs must have been captured
        // first. With a bound of 64, a passed length of 100 gives 64 and -1 gives 0.
        for (const DeviceCallValue &v : call.values)
            if (v.arg == a.sizeArg && !v.after)
                return v.integer <= 0 ? 0 : std::min<size_t>(a.size, static_cast<size_t>(v.integer));
        return 0;
    }

    template <class T> void scalar(int arg, const T &value)
    {
        DeviceCallValue &v = add(arg);
        if constexpr (std::is_floating_point_v<T>)
            v.real = value;
        else
            v.integer = value;
    }
    template <class T> void scalarIn(int arg, const T *p)
    {
        if (!after)
            scalar(arg, *p);
    }
    template <class T> void scalarOut(int arg, T *const *p)
    {
        if (wanted(arg) && *p)
            scalar(arg, **p);
    }
    void text(int arg, const char *p, size_t bound)
    {
        // A null pointer adds no value at all, which tells it from an empty text. Without a NUL
        // the copy ends at the bound.
        if (p)
            add(arg).bytes.assign(p, strnlen(p, bound));
    }
    void bytes(int arg, const void *p, size_t size)
    {
        if (p)
            add(arg).bytes.assign(static_cast<const char *>(p), size);
    }

    // The overload picks the direction: a slot is a parameter's address, so int32_t * is a number
    // passed by value and int32_t ** a pointer the backend may write through.
    void put(int arg, int32_t *p) { scalarIn(arg, p); }
    void put(int arg, int64_t *p) { scalarIn(arg, p); }
    void put(int arg, double *p) { scalarIn(arg, p); }
    void put(int arg, int32_t **p) { scalarOut(arg, p); }
    void put(int arg, int64_t **p) { scalarOut(arg, p); }
    void put(int arg, double **p) { scalarOut(arg, p); }
    void put(int arg, const char **p)
    {
        if (!after)
            text(arg, *p, deviceops::kTextInMax);
    }
    void put(int arg, char **p)
    {
        if (after)
            text(arg, *p, bufferSize(arg));
    }
    void put(int arg, const uint8_t **p)
    {
        if (!after)
            bytes(arg, *p, shape.args[arg].size);
    }
    void put(int arg, uint8_t **p)
    {
        if (after)
            bytes(arg, *p, bufferSize(arg));
    }
};

std::string describe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(std::move(e));
    } catch (const std::exception &x) {
        return x.what();
    } catch (...) {
        // Something thrown that is no std::exception has no text; the record's threw flag still
        // marks the failure.
        return {};
    }
}

} // namespace

bool IsSecretArgument(const DeviceCall &call, int arg)
{
    for (const Secret &s : kSecrets)
        if (s.op == call.op && s.arg == arg)
            return !s.trailerOnly || namesTrailer(call);
    return false;
}

template <class Call, class... Slots> auto RecordingLibrary::pass(Op op, Call call, Slots... slots)
{
    DeviceCall rec;
    rec.op = op;
    rec.values.reserve(sizeof...(Slots) + 2);
    rec.startMs = nowMs();
    const OpSpec &shape = SpecOf(op);
    {
        [[maybe_unused]] Capture before{rec, false, shape};
        [[maybe_unused]] int i = 0;
        (before.put(i++, slots), ...);
    }
    // Cleared before the call, so that after a failed one the next GetRecentErrCode is recorded as
    // a call of its own.
    m_explainable = false;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        rec.durationNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    };
    bool recorded = false;
    const auto done = [&] {
        // The time is taken first, so that copying the outputs does not count as the backend's.
        elapsed();
        [[maybe_unused]] Capture after{rec, true, shape};
        [[maybe_unused]] int i = 0;
        (after.put(i++, slots), ...);
        // Set before the sink runs: should record throw, the handler below passes that on instead
        // of recording a moved-from call again.
        recorded = true;
        m_sink.record(std::move(rec));
        m_explainable = true;
    };
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            done();
        } else {
            const auto result = call();
            rec.result = result;
            done();
            return result;
        }
    } catch (...) {
        // Only the backend's own failure gets here: the call is recorded as it ended and the
        // failure goes on to the window unchanged.
        if (recorded)
            throw;
        elapsed();
        rec.threw = true;
        rec.failure = describe(std::current_exception());
        m_sink.record(std::move(rec));
        throw;
    }
}

#define TL_SKIP_GetRecentErrCode
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    ret RecordingLibrary::name params                                                                                  \
    {                                                                                                                  \
        return pass(                                                                                                   \
            Op::name, [&] { return m_inner.name args; }, TL_LIST slots);                                               \
    }
#include "device/DeviceOps.inc"
#undef TL_SKIP_GetRecentErrCode

int32_t RecordingLibrary::GetRecentErrCode()
{
    if (!m_explainable)
        return pass(Op::GetRecentErrCode, [&] { return m_inner.GetRecentErrCode(); });
    // Asked right after a call: the answer is shown with that call rather than as a call of its own.
    m_explainable = false;
    int32_t code = 0;
    try {
        code = m_inner.GetRecentErrCode();
    } catch (...) {
        // There is no code to attach to the earlier call, so the failed question is recorded as a
        // call of its own.
        DeviceCall rec;
        rec.op = Op::GetRecentErrCode;
        rec.startMs = nowMs();
        rec.threw = true;
        rec.failure = describe(std::current_exception());
        m_sink.record(std::move(rec));
        throw;
    }
    m_sink.explain(code);
    return code;
}

void RecordingLibrary::CloseHandle(int32_t h)
{
    pass(
        Op::CloseHandle, [&] { m_inner.CloseHandle(h); }, &h);
}
