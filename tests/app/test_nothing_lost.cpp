// Nothing the operator has is lost when the program dies at a bad moment or is fed a bad file:
// the settings file survives a kill in the middle of a write, and a card list of a million lines
// full of damage loads in full.
#include "settings/SettingsFile.h"
#include "batch/CardList.h"
#include "batch/CardListFile.h"
#include "support/FakeCodePages.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

const QString kDevice = QStringLiteral("Device");

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

#ifdef Q_OS_UNIX

class SettingsKilledMidWrite : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(kOld), kOld.size());
    }

    // The settings as a later start reads them: every key of the old file must still be there.
    void expectOldKeysReadable(int32_t comPort)
    {
        SettingsFile after(path);
        ASSERT_FALSE(after.loadFailed()) << after.loadError().toStdString();
        EXPECT_EQ(after.ReadInteger(kDevice, "ComPort", -1), comPort);
        EXPECT_EQ(after.ReadString(kDevice, "BaudRate", "-"), "19200");
        EXPECT_EQ(after.ReadString8(kDevice, "Device Password", "-"), "0A1B2C3D4E5F60718293A4B5");
        EXPECT_EQ(after.ReadString(QStringLiteral("Operator"), "Note", "-"), "keep me");
    }

    static inline const QByteArray kOld = "[Device]\r\nComPort=3\r\nBaudRate=19200\r\n"
                                          "Device Password=0A1B2C3D4E5F60718293A4B5\r\n"
                                          "[Operator]\r\nNote=keep me\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TL310.ini"));
};

// The kernel stops the process at the exact byte where its write crosses a file-size limit, with
// the default action of SIGXFSZ: the program dies in the middle of writing the new file.
TEST_F(SettingsKilledMidWrite, DeathInsideTheWriteLeavesTheOldFileWhole)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &size);
        std::signal(SIGXFSZ, SIG_DFL);
        SettingsFile settings(path);
        settings.WriteString(kDevice, "Clock_id", QString(4000, QLatin1Char('7')));
        ::_exit(3); // the write finished: the limit did not bite
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    EXPECT_EQ(contents(path), kOld);
    expectOldKeysReadable(3);

    // The half-written file the dead process left does not stand in the way of the next write.
    SettingsFile next(path);
    next.WriteInteger(kDevice, "ComPort", 4);
    expectOldKeysReadable(4);
}

// Killed at whatever moment the scheduler gives, again and again while it writes: every time the
// file is one of the complete versions, never a mixture, an empty file or none at all.
TEST_F(SettingsKilledMidWrite, KilledAtAnyMomentTheFileIsAlwaysACompleteVersion)
{
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            SettingsFile settings(path);
            for (int32_t port = 5;; ++port) {
                settings.WriteInteger(kDevice, "ComPort", port);
                const char tick = 1;
                if (::write(done[1], &tick, 1) != 1)
                    ::_exit(2);
            }
        }
        ::close(done[1]);
        // Let the child finish a round-dependent number of writes, then kill it in the next one.
        char tick;
        for (int i = 0; i < round; ++i)
            ASSERT_EQ(::read(done[0], &tick, 1), 1);
        ::kill(child, SIGKILL);
        ::close(done[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        SettingsFile after(path);
        ASSERT_FALSE(after.loadFailed()) << after.loadError().toStdString();
        const int32_t port = after.ReadInteger(kDevice, "ComPort", -1);
        // At least `round` writes had finished; the one the kill cut into is there whole or not at all.
        EXPECT_GE(port, 4 + round);
        expectOldKeysReadable(port);

        // Start the next round from the old file again.
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(kOld), kOld.size());
    }
}

#endif

// ---- A million-line card list full of damage -------------------------------------------------

// Lines of GBK text (the system code page here) with, now and then: bytes that start no
// character, a lead byte cut off by the TAB, an overlong line, every kind of line end. A NUL near
// the end ends the text: nothing after it is an entry.
struct DamagedList {
    QByteArray bytes;
    int entries = 0;      // lines before the NUL, all of them non-empty
    int longLineRow = -1; // file order of one overlong line
    int badBytesRow = -1; // file order of one line with bytes that start no character
};

constexpr int kLines = 1000000;
constexpr int kLongLine = 300000; // characters in the name field of an overlong line

DamagedList makeDamagedList()
{
    static const char *const ends[] = {"\n", "\r\n", "\r"};
    const QByteArray name = "\xD5\xC5\xC8\xFD"; // 张三
    DamagedList list;
    list.bytes.reserve(40 * kLines + 4 * kLongLine);
    list.bytes.append("[\xBF\xA8\xBA\xC5]\tEmployee\tName\r\n"); // the header, "[卡号]"
    for (int i = 0; i < kLines; ++i) {
        QByteArray line = QByteArray::number(i) + '\t' + 'E' + QByteArray::number(i % 977) + '\t' + name;
        if (i % 1000 == 7) {
            line.append("\x80\xFF\xFE", 3); // 0xFF starts no character in GBK
            if (list.badBytesRow < 0)
                list.badBytesRow = i;
        }
        if (i % 1000 == 8)
            line.insert(line.indexOf('\t'), '\xD5'); // a lead byte whose trail is the TAB
        if (i % 250000 == 9) {
            line.append(QByteArray(kLongLine, 'x'));
            list.longLineRow = i;
        }
        if (i == kLines - 3)
            line.append('\0').append("999999999\tafter the end\t");
        list.bytes.append(line).append(ends[i % 3]);
        if (i <= kLines - 3)
            ++list.entries;
    }
    return list;
}

TEST(NothingLostCardList, AMillionDamagedLinesLoadInFull)
{
    FakeCodePages systemRuns936(936);
    const DamagedList damaged = makeDamagedList();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("List.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(damaged.bytes), damaged.bytes.size());
    }

    CardList list;
    const CardListReadResult result = LoadCardListFile(file, list);
    ASSERT_FALSE(result.failed()) << result.message.toStdString();
    ASSERT_EQ(list.size(), damaged.entries);

    // Sorted by card number as text: "0", "1", "10", "100", ...; the text after the NUL is gone.
    EXPECT_EQ(list.cardNo(0), "0");
    EXPECT_EQ(list.cardNo(1), "1");
    EXPECT_EQ(list.cardNo(2), "10");
    bool sawLong = false, sawBad = false, sawAfterNul = false;
    for (int row = 0; row < list.size(); ++row) {
        const QString cardNo = list.cardNo(row);
        if (cardNo == QString::number(damaged.longLineRow)) {
            sawLong = true;
            EXPECT_EQ(list.name(row).size(), 2 + kLongLine);
        } else if (cardNo == QString::number(damaged.badBytesRow)) {
            sawBad = true;
            EXPECT_TRUE(list.name(row).startsWith(QStringLiteral("张三")));
            EXPECT_TRUE(list.name(row).contains(QLatin1Char('?')));
        } else if (cardNo.startsWith(QStringLiteral("999999999")) || list.name(row).contains("after")) {
            sawAfterNul = true;
        }
    }
    EXPECT_TRUE(sawLong);
    EXPECT_TRUE(sawBad);
    EXPECT_FALSE(sawAfterNul);
}

} // namespace
