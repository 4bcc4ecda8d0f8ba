// The record made in front of a backend: every operation's inputs as they went in, its outputs as
// they came back, its result, the error code asked right after it, and a backend's failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/RecordingLibrary.h"
#include "device/VendorLibrary.h"
#include "support/BuildPaths.h"
#include "support/DeviceCalls.h"
#include "support/MockDeviceLibrary.h"
#include "support/recording/Recording.h"

using deviceops::ArgDir;
using deviceops::ArgType;
using deviceops::Op;
using ::testing::_;
using ::testing::Return;

namespace {

struct CollectedCalls : DeviceCallSink {
    std::vector<DeviceCall> calls;
    void record(DeviceCall &&call) override { calls.push_back(std::move(call)); }
    void explain(int32_t code) override { calls.back().errCode = code; }
};

// What the record should hold for one argument of a call, in the test's own words.
std::string expected(const deviceops::ArgSpec &a, const wire::DecodedCall::Arg &arg, size_t bound)
{
    switch (a.type) {
    case ArgType::I32: return std::to_string(arg.i32);
    case ArgType::I64: return std::to_string(arg.i64);
    case ArgType::F64: return std::to_string(arg.f64);
    case ArgType::Text: {
        const char *p = reinterpret_cast<const char *>(arg.buffer.data());
        return std::string(p, strnlen(p, std::min(bound, arg.buffer.size())));
    }
    case ArgType::Bytes: return std::string(arg.buffer.begin(), arg.buffer.begin() + static_cast<long>(bound));
    }
    return {};
}

std::string recorded(const deviceops::ArgSpec &a, const DeviceCallValue &v)
{
    switch (a.type) {
    case ArgType::I32:
    case ArgType::I64: return std::to_string(v.integer);
    case ArgType::F64: return std::to_string(v.real);
    case ArgType::Text:
    case ArgType::Bytes: return v.bytes;
    }
    return {};
}

TEST(RecordingLibrary, RecordsEveryOperationsInputsOutputsAndResult)
{
    const std::string file = BuiltLibraryDir() + "/../recordinglibrary-test.txt";
    setenv(kRecordingFileEnv, file.c_str(), 1);
    VendorLoadResult loaded = LoadVendorLibrary(BuiltLibraryDir() + "/libTessaline-recording.so");
    ASSERT_EQ(loaded.status, VendorLoadResult::Status::Loaded) << loaded.message;
    CollectedCalls sink;
    RecordingLibrary lib(*loaded.library, sink);

    for (int i = 1; i <= deviceops::kLibraryOps; ++i) {
        const auto op = static_cast<Op>(i);
        const deviceops::OpSpec &shape = deviceops::SpecOf(op);
        SCOPED_TRACE(shape.name);
        const wire::DecodedCall sent = DistinctArguments(op, 1);
        wire::DecodedCall back = sent;
        const size_t before = sink.calls.size();
        const int32_t result = CallWith(lib, back);
        if (op == Op::GetRecentErrCode) {
            // Right after another call: its answer goes with that call.
            ASSERT_EQ(sink.calls.size(), before);
            EXPECT_EQ(sink.calls.back().errCode, result);
            continue;
        }
        ASSERT_EQ(sink.calls.size(), before + 1) << "one entry a call";
        const DeviceCall &call = sink.calls.back();
        EXPECT_EQ(call.op, op);
        EXPECT_EQ(call.result, result);
        EXPECT_FALSE(call.threw);

        // Each input once before the call, each output once after it; in-out arguments both.
        std::vector<std::string> want, got;
        for (int a = 0; a < shape.argCount; ++a) {
            const deviceops::ArgSpec &argShape = shape.args[a];
            const size_t bound =
                argShape.sizeArg >= 0 ? static_cast<size_t>(sent.args[argShape.sizeArg].i32) : argShape.size;
            const std::string name = argShape.name;
            if (argShape.dir != ArgDir::Out)
                want.push_back(name + " in " +
                               expected(argShape, sent.args[a],
                                        argShape.dir == ArgDir::In && argShape.type == ArgType::Text
                                            ? deviceops::kTextInMax
                                            : bound));
            if (argShape.dir != ArgDir::In)
                want.push_back(name + " out " + expected(argShape, back.args[a], bound));
        }
        for (const DeviceCallValue &v : call.values)
            got.push_back(std::string(shape.args[v.arg].name) + (v.after ? " out " : " in ") +
                          recorded(shape.args[v.arg], v));
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }
    unsetenv(kRecordingFileEnv);
    std::remove(file.c_str());
}

TEST(RecordingLibrary, ErrorCodeGoesWithTheCallItExplains)
{
    ::testing::StrictMock<MockDeviceLibrary> mock;
    CollectedCalls sink;
    RecordingLibrary lib(mock, sink);
    EXPECT_CALL(mock, GetRecentErrCode()).WillOnce(Return(4)).WillOnce(Return(8)).WillOnce(Return(9));
    EXPECT_CALL(mock, ReadCardMessage(3, _, 9)).WillOnce(Return(false));

    // Asked before any call: an entry of its own.
    EXPECT_EQ(lib.GetRecentErrCode(), 4);
    uint8_t block[16] = {};
    EXPECT_FALSE(lib.ReadCardMessage(3, block, 9));
    EXPECT_EQ(lib.GetRecentErrCode(), 8);
    // Asked again: the first answer explained the call, this one stands alone.
    EXPECT_EQ(lib.GetRecentErrCode(), 9);

    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0].op, Op::GetRecentErrCode);
    EXPECT_EQ(sink.calls[0].result, 4);
    EXPECT_FALSE(sink.calls[0].errCode);
    EXPECT_EQ(sink.calls[1].op, Op::ReadCardMessage);
    EXPECT_EQ(sink.calls[1].errCode, 8);
    EXPECT_EQ(sink.calls[2].op, Op::GetRecentErrCode);
    EXPECT_EQ(sink.calls[2].result, 9);
}

TEST(RecordingLibrary, BackendFailureIsRecordedAndPassedOn)
{
    ::testing::StrictMock<MockDeviceLibrary> mock;
    CollectedCalls sink;
    RecordingLibrary lib(mock, sink);
    EXPECT_CALL(mock, SetClockBaudRate(3, 9600)).WillOnce([](int32_t, int32_t) -> bool {
        throw std::runtime_error("host gone");
    });
    EXPECT_CALL(mock, GetRecentErrCode()).WillOnce(Return(1));

    EXPECT_THROW(lib.SetClockBaudRate(3, 9600), std::runtime_error);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_TRUE(sink.calls[0].threw);
    EXPECT_EQ(sink.calls[0].failure, "host gone");
    // A failed call explains nothing: the next question stands alone.
    lib.GetRecentErrCode();
    EXPECT_EQ(sink.calls.size(), 2u);
}

} // namespace
