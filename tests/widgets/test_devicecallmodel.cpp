// The table of device calls following its record: one insertion per turn of the event loop
// however many calls came, the calls dropped from the ring's front removed, error codes and the
// masking changed in place, and a clear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include "support/MockDeviceLibrary.h"
#include "widgets/DeviceCallModel.h"

using ::testing::NiceMock;
using ::testing::Return;

namespace {

class DeviceCallModelTest : public ::testing::Test {
  protected:
    // Calls SetPortRWCardTimeOut with the numbers first .. first + n - 1, as milliseconds.
    void calls(int first, int n)
    {
        for (int i = first; i < first + n; ++i)
            lib.SetPortRWCardTimeOut(1, i);
    }
    QString cell(int row, int column) const { return model.index(row, column).data().toString(); }
    QString millisecondsOf(int row) const { return cell(row, devicecalls::Arguments).section('=', -1); }

    NiceMock<MockDeviceLibrary> mock;
    DeviceCallRecord record{5};
    RecordingLibrary lib{mock, record};
    DeviceCallModel model{record};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
};

TEST_F(DeviceCallModelTest, RowsComeOncePerTurnOfTheEventLoop)
{
    calls(0, 3);
    EXPECT_EQ(model.rowCount(), 0) << "nothing before the event loop turns";
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(cell(0, devicecalls::Operation), "SetPortRWCardTimeOut");
    EXPECT_EQ(millisecondsOf(2), "2");
}

TEST_F(DeviceCallModelTest, RingOverflowDropsTheOldestRows)
{
    struct Step {
        int calls;         // made before the event loop turns
        QStringList shown; // the milliseconds of the rows after it
    };
    const std::vector<Step> steps = {
        {3, {"0", "1", "2"}},
        {4, {"2", "3", "4", "5", "6"}},       // two dropped from what was shown
        {12, {"14", "15", "16", "17", "18"}}, // more than the ring: all shown dropped
        {1, {"15", "16", "17", "18", "19"}},
    };
    int next = 0;
    for (const Step &s : steps) {
        calls(next, s.calls);
        next += s.calls;
        QCoreApplication::processEvents();
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown << millisecondsOf(r);
        EXPECT_EQ(shown, s.shown) << "after call " << next;
    }
    EXPECT_EQ(inserted.count(), 4);
}

TEST_F(DeviceCallModelTest, ErrorCodeAndMaskingChangeRowsInPlace)
{
    EXPECT_CALL(mock, SetSecurityCode(1, ::testing::_, ::testing::_)).WillOnce(Return(false));
    EXPECT_CALL(mock, GetRecentErrCode()).WillOnce(Return(5));
    lib.SetSecurityCode(1, "112233", "445566");
    QCoreApplication::processEvents();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    lib.GetRecentErrCode();
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(0, devicecalls::ErrCode), "5");
    EXPECT_FALSE(cell(0, devicecalls::Arguments).contains("112233"));
    record.setShowSecrets(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(cell(0, devicecalls::Arguments).contains("112233"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(DeviceCallModelTest, ClearEmptiesTheTableAndNewCallsFollow)
{
    calls(0, 4);
    QCoreApplication::processEvents();
    record.clear();
    calls(4, 1);
    // Between the clear and the next turn the rows still shown read as empty, never stale memory.
    EXPECT_TRUE(cell(0, devicecalls::Operation).isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(millisecondsOf(0), "4");
}

} // namespace
