// The record's texts (numbers, 8-bit texts as text and hex, buffers as hex, keys masked unless
// asked), the ring, and the log: appended line by line, owner-only, rotated at its limit, a
// failure told once, masked like the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "platform/DeviceCallLog.h"
#include "platform/DeviceCallRecord.h"
#include "support/FakeCodePages.h"
#include "support/MockDeviceLibrary.h"

using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArrayArgument;

namespace {

// Calls go through a RecordingLibrary, which passes them to a mock and notes them in a
// DeviceCallRecord; the tests read the entries back as cells, as lines or as the bytes of a log
// file. A GetRecentErrCode asked after a call fills that call's error code instead of adding an
// entry of its own. With a log attached, the newest line may wait until the event loop turns or
// record.flush() runs, so a log test does one of these before it reads the file or counts
// failures.
const char kMask[] = "************";

class DeviceCallRecordTest : public ::testing::Test {
  protected:
    // Index 0 is the oldest entry still kept, which after a clear() is the next call made. Keys
    // stay masked unless the caller passes true.
    QString line(size_t i, bool showSecrets = false) const { return devicecalls::TextLine(record.at(i), showSecrets); }
    // A file that cannot be opened reads as empty, so callers check the number of lines or the
    // size before they trust the content.
    QByteArray readFile(const QString &name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The mask drops the file type bits and leaves the permissions. A failed stat gives 0, so a
    // file that does not exist cannot pass for 0600.
    static unsigned mode(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }

    // Code page 936 is GBK, which contains GB2312; in it the bytes D5 C5 C8 FD read as 张三.
    FakeCodePages systemRuns936{936};
    // Calls without an expectation pass silently and return the default, false for a bool, so a
    // test sets up only the calls it cares about.
    NiceMock<MockDeviceLibrary> mock;
    DeviceCallRecord record{DeviceCallRecord::kCapacity};
    // Built from the two members above it. Members are constructed in declaration order, so mock
    // and record must stay declared before lib.
    RecordingLibrary lib{mock, record};
    QTemporaryDir dir;
};

TEST_F(DeviceCallRecordTest, ShowsNumbersTextsAndBuffersAsTheLibrarySawThem)
{
    EXPECT_CALL(mock, ReadManagerCard(3, _)).WillOnce([](int32_t, char *text) {
        std::strcpy(text, "\xD5\xC5\xC8\xFD"); // 张三 in GB2312
        return true;
    });
    // The call fails and still fills its outputs; the record must show them beside the result 0.
    EXPECT_CALL(mock, GetClockModel(3, _, _, _)).WillOnce([](int32_t, int32_t *m, double *v, int32_t *f) {
        *m = 310, *v = 2.5, *f = -1;
        return false;
    });
    EXPECT_CALL(mock, GetRecentErrCode()).WillOnce(Return(8));
    // Four bytes are given and the other twelve are zero; the cell must show all sixteen, zeros
    // included.
    const uint8_t block[16] = {0x00, 0x01, 0xAB, 0xFF};
    char text[100] = {};
    lib.ReadManagerCard(3, text);
    int32_t model, flag;
    double version;
    lib.GetClockModel(3, &model, &version, &flag);
    lib.GetRecentErrCode();
    lib.WriteCardMessage(3, block, 8);

    using namespace devicecalls;
    // Four calls leave three entries, because the error code 8 went into the entry of
    // GetClockModel, the call just before it.
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(Cell(record.at(0), Operation, false), "ReadManagerCard");
    EXPECT_EQ(Cell(record.at(0), Arguments, false), "h=3");
    EXPECT_EQ(Cell(record.at(0), Outputs, false), QString::fromUtf8("text=\"张三\" [D5 C5 C8 FD]"));
    EXPECT_EQ(Cell(record.at(0), Result, false), "1");
    EXPECT_EQ(Cell(record.at(1), Outputs, false), "model=310, version=2.5, flag=-1");
    EXPECT_EQ(Cell(record.at(1), Result, false), "0");
    EXPECT_EQ(Cell(record.at(1), ErrCode, false), "8");
    EXPECT_EQ(Cell(record.at(2), Arguments, false),
              "h=3, block=00 01 AB FF 00 00 00 00 00 00 00 00 00 00 00 00, blockCode=8");
    // Nobody asked for an error code after this call, so the cell is empty rather than 0.
    EXPECT_TRUE(Cell(record.at(2), ErrCode, false).isEmpty());
    // The CSV line has every column, the text file's line the same cells between tabs.
    EXPECT_EQ(line(1).split('\t').size(), ColumnCount);
    EXPECT_TRUE(CsvLine(record.at(1), false).endsWith("\r\n"));
}

// Each call carries a key or password; the secret must appear only when the operator asks.
TEST_F(DeviceCallRecordTest, KeysAndPasswordsAreMaskedUnlessShown)
{
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *secret; // as the cell shows it when shown
    };
    // Used both as a written block and as the mock's answer to a read. The cases look for bytes
    // from its start and from its end, so masking only one part would fail.
    const uint8_t trailer[16] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xFF, 0x07,
                                 0x80, 0x69, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    // Only the fourth argument matters here; the generic pack takes the ten that follow it.
    ON_CALL(mock, ReadICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _))
        .WillByDefault([](int32_t, char *, char *, char *over, auto...) {
            std::strcpy(over, "778899");
            return true;
        });
    ON_CALL(mock, ReadCardMessage(_, _, 11))
        .WillByDefault(DoAll(SetArrayArgument<1>(trailer, trailer + 16), Return(true)));
    // One n serves for most number outputs, since no check looks at their values.
    int32_t n = 0, pos = 1;
    char a[50], b[50], c[12];
    const std::vector<Case> cases = {
        {"device password, old", [&] { lib.SetSecurityCode(3, "112233", "445566"); }, "112233"},
        {"device password, new", [&] { lib.SetSecurityCode(3, "112233", "445566"); }, "445566"},
        {"trailer text", [&] { lib.WriteICCardPassWord(3, "A110DF531AE0C962C3E0F9E0742DB624", 7); }, "A1A2A3A4A5A6"},
        {"trailer block written", [&] { lib.WriteCardMessage(3, trailer, 7 | 64); }, "A1 A2 A3"},
        {"trailer block read",
         [&] {
             uint8_t out[16];
             lib.ReadCardMessage(3, out, 11);
         },
         "B1 B2 B3"},
        {"over-limit password written",
         [&] { lib.WriteICCardEx(3, "1", "2", "123456", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, "123456"},
        {"over-limit password read", [&] { lib.ReadICCardEx(3, a, b, c, &n, &n, &n, &n, &n, &n, &n, &pos, &n, &n); },
         "778899"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Without this, line(0) would still show the first case's call.
        record.clear();
        k.call();
        ASSERT_EQ(record.size(), 1u);
        EXPECT_FALSE(line(0).contains(QString::fromLatin1(k.secret))) << line(0).toStdString();
        EXPECT_TRUE(line(0).contains(kMask));
        // Shows that the secret was recorded and only hidden in the text; a record that had lost
        // it would pass the masked checks alone.
        EXPECT_TRUE(line(0, true).contains(QString::fromLatin1(k.secret)));
        EXPECT_FALSE(line(0, true).contains(kMask));
        EXPECT_FALSE(devicecalls::CsvLine(record.at(0), false).contains(k.secret));
    }
    // A data block is no secret.
    record.clear();
    // The same bytes as in the trailer cases with another block number: the number decides the
    // masking, not the content.
    lib.WriteCardMessage(3, trailer, 8);
    EXPECT_TRUE(line(0).contains("A1 A2 A3"));
}

TEST_F(DeviceCallRecordTest, RingKeepsTheNewestCalls)
{
    // With room for 3, the calls numbered 0 to 4 push out 0 and 1. The first kept is then 2, and
    // endSeq is 5, one past the newest.
    DeviceCallRecord small(3);
    RecordingLibrary recorded(mock, small);
    for (int i = 0; i < 5; ++i)
        recorded.SetPortRWCardTimeOut(3, i);
    ASSERT_EQ(small.size(), 3u);
    EXPECT_EQ(small.firstSeq(), 2u);
    EXPECT_EQ(small.endSeq(), 5u);
    EXPECT_EQ(devicecalls::Cell(small.at(0), devicecalls::Arguments, false), "h=3, milliseconds=2");
    EXPECT_EQ(devicecalls::Cell(small.at(2), devicecalls::Arguments, false), "h=3, milliseconds=4");
}

TEST_F(DeviceCallRecordTest, LogTakesEachCallOnceWithItsErrorCodeAndMasked)
{
    const QString path = dir.filePath("DeviceCalls.log");
    DeviceCallLog log(path);
    log.header = "HEAD";
    record.setLog(&log);
    EXPECT_CALL(mock, CallClock(3, 1)).WillOnce(Return(false));
    EXPECT_CALL(mock, GetRecentErrCode()).WillOnce(Return(3));
    lib.CallClock(3, 1);
    // Asked before the event loop turns, so the code 3 still gets into the line of CallClock.
    lib.GetRecentErrCode();
    // Shown in the window or not, keys stay out of the file.
    record.setShowSecrets(true);
    lib.SetSecurityCode(3, "112233", "445566");
    // The last call reaches the file at the next turn of the event loop.
    QCoreApplication::processEvents();

    const QList<QByteArray> lines = readFile("DeviceCalls.log").split('\n');
    // The header, two calls and the empty piece after the last newline make four.
    ASSERT_EQ(lines.size(), 4) << readFile("DeviceCalls.log").toStdString();
    EXPECT_EQ(lines[0], "HEAD");
    EXPECT_EQ(lines[1], line(0).toUtf8());
    EXPECT_EQ(lines[1].split('\t').value(devicecalls::ErrCode), "3");
    EXPECT_TRUE(lines[2].contains(kMask));
    EXPECT_FALSE(lines[2].contains("112233"));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(mode(path), 0600u);
}

TEST_F(DeviceCallRecordTest, LogKeepsAnErrorCodeAskedAfterTheCallsLineWentOut)
{
    DeviceCallLog log(dir.filePath("DeviceCalls.log"));
    record.setLog(&log);
    EXPECT_CALL(mock, CallClock(3, 1)).WillOnce(Return(false));
    EXPECT_CALL(mock, GetRecentErrCode()).WillOnce(Return(3));
    lib.CallClock(3, 1);
    // Sends the CallClock line out before its error code is known. The log is only appended to, so
    // the later answer needs a line of its own.
    QCoreApplication::processEvents();
    lib.GetRecentErrCode();
    record.flush();

    const QList<QByteArray> lines = readFile("DeviceCalls.log").split('\n');
    // Two calls and the empty piece after the last newline; no header is set here, so the first
    // line is already a call.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("CallClock"));
    const QList<QByteArray> asked = lines[1].split('\t');
    EXPECT_EQ(asked.value(devicecalls::Operation), "GetRecentErrCode");
    EXPECT_EQ(asked.value(devicecalls::Result), "3");
    EXPECT_EQ(record.size(), 1u) << "in the window the answer stays with its call";
    EXPECT_EQ(record.at(0).errCode, 3);
}

TEST_F(DeviceCallRecordTest, LogRotatesAtItsLimitAndStaysOwnerOnly)
{
    const QString path = dir.filePath("DeviceCalls.log");
    {
        // An older file readable by others is brought to owner-only.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older\n");
        old.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }
    DeviceCallLog log(path, 100);
    ASSERT_TRUE(log.append("first"));
    // The log file existed with 0644, so its mode must be narrowed by the end of the first append,
    // not just set when a file is created.
    EXPECT_EQ(mode(path), 0600u);
    QList<QByteArray> written{"older", "first"};
    // A line takes 17 bytes with its newline, 18 from number 10 on: 206 bytes in all, more than
    // two files of 100 can hold, so the oldest lines must go.
    for (int i = 0; i < 12; ++i) {
        const QByteArray text = QByteArray("line ") + QByteArray::number(i) + QByteArray(10, 'x');
        ASSERT_TRUE(log.append(text));
        written << text;
    }
    const QByteArray current = readFile("DeviceCalls.log"), previous = readFile("DeviceCalls.log.1");
    EXPECT_LE(current.size(), 100);
    EXPECT_LE(previous.size(), 100);
    EXPECT_FALSE(previous.isEmpty());
    // Only the newest lines survive two rotations, whole and in order, none twice.
    const QList<QByteArray> kept = (previous + current).split('\n').mid(0, (previous + current).count('\n'));
    ASSERT_FALSE(kept.isEmpty());
    // Comparing with the tail of the same length finds a lost, repeated or reordered line without
    // fixing where the rotations fall.
    EXPECT_EQ(kept, written.mid(written.size() - kept.size()));
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(path + ".1"), 0600u);
}

TEST_F(DeviceCallRecordTest, LogFailureIsToldOnceAndTheCallsGoOn)
{
    // Nothing creates the directory "missing", so the log file cannot be opened.
    DeviceCallLog log(dir.filePath("missing/DeviceCalls.log"));
    QStringList told;
    log.onFailure = [&](const QString &m) { told << m; };
    record.setLog(&log);
    EXPECT_CALL(mock, CallClock(3, 1)).Times(3).WillRepeatedly(Return(true));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lib.CallClock(3, 1));
    // Lets the last call's line meet the failure too before the messages are counted.
    record.flush();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("missing/DeviceCalls.log"));
    EXPECT_EQ(record.size(), 3u);
}

} // namespace
