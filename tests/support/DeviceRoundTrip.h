// One round trip per operation of the device library, through a backend that speaks to a library
// with the maker's C interface, against the recording library: every argument and every output
// buffer holds a value of its own, so an argument swapped, dropped or sent to the wrong place
// anywhere between the caller and the C function, or an output written back to the wrong place,
// fails the operation's line.
//
// A test program includes this header once and instantiates the suite with its backends:
//   INSTANTIATE_TEST_SUITE_P(Name, DeviceRoundTripTest, ::testing::Values(RoundTripBackend{...}),
//                            RoundTripBackendName);
// Each backend's factory gets the recording file the library appends to (also in the
// environment variable TL310_RECORDING_FILE before the factory runs).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "device/DeviceLibrary.h"
#include "support/DeviceCalls.h"
#include "support/recording/Recording.h"

struct RoundTripBackend {
    std::string name;
    std::function<std::unique_ptr<DeviceLibrary>(const std::string &recordingFile)> make;
    // Why the backend cannot run on this machine (the test is then skipped), or empty.
    std::function<std::string()> unavailable;
};

inline void PrintTo(const RoundTripBackend &backend, std::ostream *os)
{
    *os << backend.name;
}

inline std::string RoundTripBackendName(const ::testing::TestParamInfo<RoundTripBackend> &info)
{
    return info.param.name;
}

class DeviceRoundTripTest : public ::testing::TestWithParam<RoundTripBackend> {
  protected:
    void SetUp() override
    {
        if (GetParam().unavailable) {
            const std::string why = GetParam().unavailable();
            if (!why.empty())
                GTEST_SKIP() << why;
        }
        char name[] = "/tmp/tl310-recording-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_NE(fd, -1);
        close(fd);
        m_file = name;
        setenv(kRecordingFileEnv, m_file.c_str(), 1);
        m_library = GetParam().make(m_file);
        ASSERT_TRUE(m_library) << "backend " << GetParam().name << " could not be made";
    }
    void TearDown() override
    {
        m_library.reset();
        unsetenv(kRecordingFileEnv);
        if (!m_file.empty())
            std::remove(m_file.c_str());
    }
    std::string takeRecording()
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::ofstream(m_file, std::ios::trunc);
        return text.str();
    }

    std::string m_file;
    std::unique_ptr<DeviceLibrary> m_library;
};

TEST_P(DeviceRoundTripTest, EveryOperationArrivesWholeAndAnswersWhole)
{
    for (int i = 1; i <= deviceops::kLibraryOps; ++i) {
        const auto op = static_cast<deviceops::Op>(i);
        const deviceops::OpSpec &shape = deviceops::SpecOf(op);
        const wire::DecodedCall sent = DistinctArguments(op, 1);
        wire::DecodedCall caller = sent;
        const int32_t result = CallWith(*m_library, caller);

        EXPECT_EQ(takeRecording(), Describe(sent) + "\n") << "what arrived at the C function";

        wire::DecodedCall expected = sent;
        const wire::DecodedCall written = DistinctArguments(op, kRecordedSeed);
        for (int a = 0; a < shape.argCount; ++a)
            if (shape.args[a].dir != deviceops::ArgDir::In)
                expected.args[a] = written.args[a];
        EXPECT_EQ(Describe(caller), Describe(expected)) << "what the caller got back";

        const int32_t raw = RecordedResult(op);
        switch (shape.result) {
        case deviceops::ResultKind::Bool: EXPECT_EQ(result, (raw & 0xFF) != 0 ? 1 : 0) << shape.name; break;
        case deviceops::ResultKind::Void: EXPECT_EQ(result, 0) << shape.name; break;
        case deviceops::ResultKind::Handle:
        case deviceops::ResultKind::Int: EXPECT_EQ(result, raw) << shape.name; break;
        }
    }
}
