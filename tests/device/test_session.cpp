// The connection routines against the mock library: the exact calls, their order, and what the
// session record holds when a failure is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "device/DeviceSession.h"
#include "support/MockDeviceLibrary.h"

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

namespace {

// Any value other than 0 and -1 would do, since those two are the invalid handles.
constexpr int32_t kHandle = 0x2A4;

class ConnectDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.Port = 3;
        session.BaudRate = 19200;
        session.ClockId = 0xFF;
    }

    bool connect(int32_t model)
    {
        // The callback copies the whole record at the moment of the report. ConnectDevice may
        // clear the record afterwards, so the final state alone could not show what the operator's
        // message had to work with.
        return ConnectDevice(session, lib, model, [this](ConnectFailure f) {
            reports.push_back(f);
            seenAtReport.push_back(session);
        });
    }

    // Strict, so a library call that a test does not expect fails it. This is how the tests prove
    // that something is not called.
    StrictMock<MockDeviceLibrary> lib;
    TDeviceSession session;
    std::vector<ConnectFailure> reports;
    std::vector<TDeviceSession> seenAtReport;
};

TEST_F(ConnectDeviceTest, PortThatCannotBeOpenedIsReportedAndNothingElseIsCalled)
{
    // Both invalid handle values count as a failure to open.
    for (int32_t failed : {-1, 0}) {
        SCOPED_TRACE(failed);
        // Only reports is emptied between the two rounds. seenAtReport keeps growing, which is why
        // its last entry is looked at below.
        reports.clear();
        EXPECT_CALL(lib, OpenCommPort(3, 19200)).WillOnce(Return(failed));

        EXPECT_FALSE(connect(0));

        ASSERT_EQ(reports, std::vector<ConnectFailure>{ConnectFailure::PortInvalid});
        EXPECT_EQ(seenAtReport.back().Port, 3);
        // The record holds 0 even when the library returned -1, so a failed open leaves no
        // leftover handle.
        EXPECT_EQ(session.Handle, 0);
        EXPECT_EQ(session.Port, 3); // the message still needs the port number
        ::testing::Mock::VerifyAndClearExpectations(&lib);
    }
}

TEST_F(ConnectDeviceTest, SilentMachineIsReportedWithPortAndMachineStillKnownThenPortClosed)
{
    {
        // Expectations created while seq is alive must be met in the order written. The block ends
        // before connect runs, but the order still holds for the calls.
        InSequence seq;
        EXPECT_CALL(lib, OpenCommPort(3, 19200)).WillOnce(Return(kHandle));
        // The library is first told model 0, version 1.0 and flag 0, before the machine is called
        // for the first time, whichever model was chosen.
        EXPECT_CALL(lib, SetClockModel(kHandle, 0, 1.0, 0));
        EXPECT_CALL(lib, CallClock(kHandle, 0xFF)).WillOnce(Return(false));
        // This action runs inside CloseHandle, so it sees whether the report had already been made
        // by then. Checking after connect returns could not tell the order.
        EXPECT_CALL(lib, CloseHandle(kHandle)).WillOnce(Invoke([this](int32_t) {
            EXPECT_EQ(reports.size(), 1u) << "the operator is told before the port is closed";
        }));
    }

    EXPECT_FALSE(connect(0));

    ASSERT_EQ(reports, std::vector<ConnectFailure>{ConnectFailure::NoAnswer});
    EXPECT_EQ(seenAtReport[0].Port, 3);
    EXPECT_EQ(seenAtReport[0].ClockId, 0xFF);
    // The port is still open during the report, so the handle is valid there and becomes 0 only
    // afterwards.
    EXPECT_EQ(seenAtReport[0].Handle, kHandle);
    EXPECT_EQ(session.Handle, 0);
    EXPECT_EQ(session.Port, 0) << "the record is cleared after the port is closed";
    EXPECT_EQ(session.ClockId, 0);
}

TEST_F(ConnectDeviceTest, AutomaticModelThatIsNotRecognisedClosesThePort)
{
    {
        InSequence seq;
        EXPECT_CALL(lib, OpenCommPort(3, 19200)).WillOnce(Return(kHandle));
        EXPECT_CALL(lib, SetClockModel(kHandle, 0, 1.0, 0));
        EXPECT_CALL(lib, CallClock(kHandle, 0xFF)).WillOnce(Return(true));
        // The machine answered but its model could not be read. The port is open by now, so this
        // failure too has to close it.
        EXPECT_CALL(lib, GetClockModel(kHandle, _, _, _)).WillOnce(Return(false));
        EXPECT_CALL(lib, CloseHandle(kHandle));
    }

    EXPECT_FALSE(connect(0));

    EXPECT_EQ(reports, std::vector<ConnectFailure>{ConnectFailure::ModelUnknown});
    EXPECT_EQ(session.Handle, 0);
    EXPECT_EQ(session.Model, 0);
}

TEST_F(ConnectDeviceTest, AutomaticModelTakesWhatTheDeviceReports)
{
    {
        InSequence seq;
        EXPECT_CALL(lib, OpenCommPort(3, 19200)).WillOnce(Return(kHandle));
        EXPECT_CALL(lib, SetClockModel(kHandle, 0, 1.0, 0));
        EXPECT_CALL(lib, CallClock(kHandle, 0xFF)).WillOnce(Return(true));
        // GetClockModel gives its results through pointers. The argument indices count from 0,
        // which is the handle, so 1, 2 and 3 are model, version and flag.
        EXPECT_CALL(lib, GetClockModel(kHandle, _, _, _))
            .WillOnce(DoAll(SetArgPointee<1>(312), SetArgPointee<2>(2.05), SetArgPointee<3>(2), Return(true)));
    }

    EXPECT_TRUE(connect(0));

    EXPECT_TRUE(reports.empty());
    // On success the port stays open and the handle stays in the record for the calls that follow.
    EXPECT_EQ(session.Handle, kHandle);
    EXPECT_EQ(session.Model, 312);
    EXPECT_DOUBLE_EQ(session.Version, 2.05);
    EXPECT_EQ(session.ModelFlag, 2);
    EXPECT_TRUE(IsValidHandle(session.Handle));
}

TEST_F(ConnectDeviceTest, ChosenModelIsToldToTheLibraryAndNeverAskedFor)
{
    {
        InSequence seq;
        EXPECT_CALL(lib, OpenCommPort(3, 19200)).WillOnce(Return(kHandle));
        EXPECT_CALL(lib, SetClockModel(kHandle, 0, 1.0, 0));
        EXPECT_CALL(lib, CallClock(kHandle, 0xFF)).WillOnce(Return(true));
        // The second SetClockModel replaces the general setting made before the call to the
        // machine. The record must end up with the same three values that the library was given.
        EXPECT_CALL(lib, SetClockModel(kHandle, 300, 1.3, 1));
    }
    // StrictMock: a GetClockModel call would fail the test.

    EXPECT_TRUE(connect(300));

    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(session.Model, 300);
    EXPECT_DOUBLE_EQ(session.Version, 1.3);
    EXPECT_EQ(session.ModelFlag, 1);
}

TEST(DeviceSessionTest, DisconnectAsksTheDeviceOnlyWithAValidHandleAndAlwaysClears)
{
    // With a valid handle the result is the device's answer; without one it is false and the
    // library is not called. The last two rows carry a true answer that must not show up in the
    // result.
    struct Case {
        int32_t handle;
        bool deviceAnswer;
        bool expectCall;
        bool expected;
    } cases[] = {
        {kHandle, true, true, true},
        {kHandle, false, true, false},
        {0, true, false, false},
        {-1, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handle);
        StrictMock<MockDeviceLibrary> lib;
        TDeviceSession s;
        s.Handle = c.handle;
        // Fields are filled with values other than 0, so that the checks after the call can see
        // them being cleared, even when the device answers false.
        s.BlockCode = 66;
        s.Port = 2;
        if (c.expectCall)
            EXPECT_CALL(lib, DisConnectClock(c.handle)).WillOnce(Return(c.deviceAnswer));

        EXPECT_EQ(DisconnectDevice(s, lib), c.expected);

        EXPECT_EQ(s.Handle, 0);
        EXPECT_EQ(s.BlockCode, 0);
        EXPECT_EQ(s.Port, 0);
    }
}

TEST(DeviceSessionTest, ClosePortClosesOnlyAValidHandleAndAlwaysClears)
{
    for (int32_t handle : {kHandle, 0, -1}) {
        SCOPED_TRACE(handle);
        StrictMock<MockDeviceLibrary> lib;
        TDeviceSession s;
        s.Handle = handle;
        s.Model = 310;
        // The expectation relies on IsValidHandle itself, whose own results are pinned down in the
        // test of valid handles. For 0 and -1 the strict mock fails on any call.
        if (IsValidHandle(handle))
            EXPECT_CALL(lib, CloseHandle(handle));

        CloseDevicePort(s, lib);

        EXPECT_EQ(s.Handle, 0);
        EXPECT_EQ(s.Model, 0);
    }
}

TEST(DeviceSessionTest, ValidHandlesAndExtendedModels)
{
    EXPECT_FALSE(IsValidHandle(0));
    EXPECT_FALSE(IsValidHandle(-1));
    EXPECT_TRUE(IsValidHandle(1));
    // Negative handles other than -1 are valid, so a test for greater than 0 would turn away
    // usable ports.
    EXPECT_TRUE(IsValidHandle(-2));

    for (int32_t code : kExtendedModels)
        EXPECT_TRUE(IsExtendedModel(code)) << code;
    std::vector<int32_t> distinct(std::begin(kExtendedModels), std::end(kExtendedModels));
    std::sort(distinct.begin(), distinct.end());
    // std::unique finds only equal neighbours, hence the sort before it. It returns the end of the
    // range exactly when no code occurs twice.
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "eight different codes";
    // 300 is a model that can be chosen, but not an extended one, and -310 must not match by its
    // absolute value.
    for (int32_t code : {0, 300, 1, -310})
        EXPECT_FALSE(IsExtendedModel(code)) << code;
}

TEST(GetDelimitedFieldTest, Cases)
{
    // Fields count from 1, and a field that does not exist, 0 included, is empty. Blanks and
    // control characters are removed from both ends of a field: in the row with Name and 7 the
    // tab, the carriage return, byte 01 and the newline all go. Text without a separator is field
    // 1 as a whole.
    struct Case {
        const char *text;
        int n;
        const char *expected;
    } cases[] = {
        {"Demo=12", 2, "12"},
        {"Demo=12", 1, "Demo"},
        {"Demo", 2, ""},
        {"Demo", 1, "Demo"},
        {" A = B", 1, "A"},
        {" A = B", 2, "B"},
        {"Demo=", 2, ""},
        {"a=b=c", 2, "b"},
        {"a=b=c", 3, "c"},
        {"a=b=c", 4, ""},
        {"\tName\r=\x01 7 \n", 1, "Name"},
        {"\tName\r=\x01 7 \n", 2, "7"},
        {"", 1, ""},
        {"x=1", 0, ""},
        {"\xC4\xA3\xD0\xCD=5", 1, "\xC4\xA3\xD0\xCD"}, // bytes of a Chinese name are not blanks
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetDelimitedField(c.text, c.n, '='), c.expected) << '"' << c.text << "\" field " << c.n;
}

// --- the retrying block transfers ----------------------------------------------------------

struct RetryCase {
    const char *what;
    // Copied into the session; when set, a transfer gets a single attempt.
    bool modeReadFailed;
    std::vector<bool> results;  // one per device call, in order
    std::vector<int32_t> codes; // GetRecentErrCode after each failed call
    bool expected;
};

class RetryTransferTest : public ::testing::TestWithParam<RetryCase> {};

// Up to three attempts are made, and code 8 ends them early. In the row with a card lost after a
// retry, the first call fails with 5 and is repeated, the second fails with 8, and there is no
// third. Code 6 allows another attempt just as 5 does.
const RetryCase kRetryCases[] = {
    {"three failures", false, {false, false, false}, {5, 5, 5}, false},
    {"success on the third", false, {false, false, true}, {5, 6}, true},
    {"success at once", false, {true}, {}, true},
    {"no card stops at once", false, {false}, {8}, false},
    {"no card after a retry", false, {false, false}, {5, 8}, false},
    {"one attempt without clock mode", true, {false}, {5}, false},
    {"one attempt succeeds", true, {true}, {}, true},
};

TEST_P(RetryTransferTest, ReadAndWriteTryAsOftenAsAllowed)
{
    const RetryCase &c = GetParam();
    for (bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "write" : "read");
        // A new strict mock for each direction, so an attempt too many fails the test, as does
        // asking for the error code after a success.
        StrictMock<MockDeviceLibrary> lib;
        TDeviceSession s;
        s.Handle = kHandle;
        s.ModeReadFailed = c.modeReadFailed;
        uint8_t buffer[100] = {};
        {
            InSequence seq;
            // Counts the failed calls, since codes has an entry only for those. In the row that
            // succeeds on the third call, the results false, false, true use codes 5 and 6. A row
            // with too few codes makes at() throw.
            size_t failures = 0;
            for (bool r : c.results) {
                if (writing)
                    EXPECT_CALL(lib, WriteCardMessage(kHandle, buffer, 22)).WillOnce(Return(r));
                else
                    EXPECT_CALL(lib, ReadCardMessage(kHandle, buffer, 22)).WillOnce(Return(r));
                if (!r)
                    EXPECT_CALL(lib, GetRecentErrCode()).WillOnce(Return(c.codes.at(failures++)));
            }
        }

        // Both functions must follow the same retry rules, so one table serves for reading and
        // writing.
        bool ok = writing ? WriteCardMessageRetry(s, lib, buffer, 22) : ReadCardMessageRetry(s, lib, buffer, 22);

        EXPECT_EQ(ok, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryTransferTest, ::testing::ValuesIn(kRetryCases),
                         [](const ::testing::TestParamInfo<RetryCase> &info) {
                             // Test names may not contain blanks, so every character that is not a
                             // letter or digit becomes an underscore. The descriptions must still
                             // differ after that, because test names have to be unique.
                             std::string name = info.param.what;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
