// What a batch run adds around the operator's questions: the list checked before the run, a
// status for every row, the summary in the status panel, and the record of every card written,
// with the card's serial when asked for; the record survives the program being killed mid-run.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <optional>
#include <set>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListModel.h"
#include "batch/CardRecord.h"
#include "device/simulator/SimulatedIssuer.h"
#include "platform/TL_Consts.h"
#include "support/CsvReader.h"
#include "support/FakeCodePages.h"
#include "support/WindowFixture.h"
#include "widgets/BatchCheckDialog.h"
#include "widgets/CardListView.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::Return;

namespace {

// Expected texts are UTF-8 literals; the explicit conversion keeps the Chinese characters whole
// whatever the platform's own encoding is.
QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Non-zero, because the window takes a handle of 0 as not connected. Expectations that name kH
// also fail when a call goes out on another handle.
constexpr int32_t kH = 5;
using Status = CardListModel::RowStatus;

// Tells the question asked for each card from warnings and the retry question by its opening
// words. These take five characters, so the card number begins at index 5, which the mid(5, 4)
// calls further down rely on.
bool isQuestion(const RecordedBox &b)
{
    return b.text.startsWith(U("写卡号: "));
}

// The record as a spreadsheet shows it: column titles first, then one list of fields a line.
std::vector<QStringList> recordLines(const QString &dir)
{
    QFile f(dir + QStringLiteral("/CardRecord.csv"));
    // A file that cannot be opened gives an empty result without even the titles, so callers
    // assert on the number of lines before they index into them.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT macros.
    // The three bytes checked here are cut off below; left in, they would stick to the first
    // column title.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return ReadCsv(QString::fromUtf8(bytes.mid(3))).lines;
}

} // namespace

// Runs batches on the window against the mocked library. A test calls ready(), queues the answers
// in the order the boxes will come, calls run(), and then compares the statuses, the recorded
// boxes and the record on disk.
class BatchRecordTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        CardListSortColumn = 0;
    }

    // The window on the mock, connected on an older model at COM3, machine 1A, style 0.
    TfrmMain &ready(const QByteArray &list)
    {
        writeFile("Models.ini", "TL-310=310\n");
        // The list has to be on disk before makeWindow, since nothing later in this helper loads
        // it.
        writeFile("List.txt", list);
        TfrmMain &w = makeWindow();
        // Boxes recorded up to here, such as those of an earlier case in a loop, are dropped so
        // that the counts in a test cover its own run.
        user.boxes.clear();
        w.DeviceSession.Handle = kH;
        w.DeviceSession.Model = 300;
        w.DeviceSession.BlockCode = 2;
        // Port and machine number turn up in the record in their written forms: 3 becomes "COM3"
        // and 0x1A becomes "1A", in hexadecimal.
        w.DeviceSession.Port = 3;
        w.DeviceSession.ClockId = 0x1A;
        w.cbCardStyleB->setCurrentIndex(0);
        return w;
    }
    // Returns when the run is over. Answers must therefore be queued beforehand, and results can
    // be read right afterwards.
    static void run(TfrmMain &w) { TfrmMain::Execute(w.actStartWriteCard); }

    // Reads the rows as the model holds them now, so index i follows the present sort order and
    // not the order of lines in List.txt.
    static std::vector<Status> statuses(const TfrmMain &w)
    {
        std::vector<Status> r;
        for (int i = 0; i < w.CardListModel_->rowCount(); ++i)
            r.push_back(w.CardListModel_->rowStatus(i));
        return r;
    }
    // Goes through the data of the status column, so it checks the words an operator sees, where
    // statuses() checks the values behind them.
    static QStringList statusTexts(const TfrmMain &w)
    {
        QStringList r;
        for (int i = 0; i < w.CardListModel_->rowCount(); ++i)
            r << w.CardListModel_->index(i, CardListModel::StatusColumn).data().toString();
        return r;
    }
    // Keeps the order in which the cards were asked about, and leaves out warnings and the retry
    // question, which open with other words.
    std::vector<QString> questions() const
    {
        std::vector<QString> r;
        for (const RecordedBox &b : user.boxes)
            if (isQuestion(b))
                r.push_back(b.text);
        return r;
    }
    std::vector<QStringList> record() const { return recordLines(dir.path()); }
};

TEST_F(BatchRecordTest, FindingsAreListedBeforeAnyQuestionOrDeviceCall)
{
    FakeCodePages systemRuns936(936);
    ::testing::StrictMock<MockDeviceLibrary> strict;
    writeFile("Models.ini", "TL-310=310\n");
    writeFile("List.txt",
              U("1001\tE1\t张三\n12a\tE2\t李四\n2000000\tE3\t王五\n1001\tE4\t赵六\n1005\tE5\t김철수\n").toUtf8());
    TfrmMain &w = makeWindow(&strict);
    w.DeviceSession.Handle = kH;
    w.DeviceSession.Model = 300;
    w.cbCardStyleB->setCurrentIndex(0);

    std::vector<QStringList> shown;
    QString intro;
    bool windowEnabled = false;
    auto look = [&](QDialog &d) {
        auto &dialog = dynamic_cast<BatchCheckDialog &>(d);
        intro = dialog.lbIntro->text();
        windowEnabled = w.isEnabled();
        const QAbstractItemModel *m = dialog.lvFindings->model();
        shown.clear();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList line;
            for (int c = 0; c < m->columnCount(); ++c)
                line << m->index(r, c).data().toString();
            shown.push_back(line);
        }
        EXPECT_FALSE(dialog.lvFindings->accessibleName().isEmpty());
        EXPECT_EQ(dialog.btnStart->accessibleName(), U("仍然开始(S)"));
        EXPECT_EQ(dialog.btnStop->accessibleName(), U("停止(T)"));
    };
    // Stop, from the keyboard: Enter on the list presses the default button, which is stop.
    user.answerDialog([&](QDialog &d) {
        look(d);
        d.show();
        auto &dialog = dynamic_cast<BatchCheckDialog &>(d);
        QTest::keyClick(dialog.lvFindings, Qt::Key_Return);
        return d.result();
    });
    run(w);

    // Rows in the list's order (sorted by card number as text, the first 1001 is the file's first),
    // each named by its line in the file.
    EXPECT_EQ(intro, U("卡号列表第 1 行至第 5 行中, 有 4 行存在问题. 仍然开始批量发卡吗?"));
    EXPECT_EQ(shown, (std::vector<QStringList>{
                         {U("4"), U("1001"), U("赵六"), U("卡号与第 1 行重复")},
                         {U("5"), U("1005"), U("김철수"), U("姓名含有 GB2312 没有的字, 写到卡上会成为 \"?\"")},
                         {U("2"), U("12a"), U("李四"), U("卡号不是数字")},
                         {U("3"), U("2000000"), U("王五"), U("卡号大于 1048575")},
                     }));
    EXPECT_TRUE(windowEnabled);
    // Stopped: no question, no beep, no status, no record, and the strict mock saw no call.
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_TRUE(user.beeps.empty());
    EXPECT_EQ(statuses(w), std::vector<Status>(5, Status::None));
    EXPECT_TRUE(w.lbBatchSummary->text().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("CardRecord.csv")));
    EXPECT_TRUE(w.btnStartWriteCard->isEnabled());
    ::testing::Mock::VerifyAndClearExpectations(&strict);

    // Started anyway: the run is the run as it always was, and ends at the bad card number.
    EXPECT_CALL(strict, SetPortRWCardTimeOut(kH, 10000));
    EXPECT_CALL(strict, WriteAllICCard(kH, ::testing::StrEq("1001"), _, 0, 0, -1, 0, 830, 0)).WillOnce(Return(true));
    EXPECT_CALL(strict, WriteCardManyGroupChecks(kH, _, _)).WillOnce(Return(true));
    user.answerDialog([&](QDialog &d) {
        look(d);
        return int(QDialog::Accepted);
    });
    for (int a : {IDYES, IDNO, IDNO, IDYES})
        user.answer(a);
    run(w);
    EXPECT_EQ(shown.size(), 4u);
    ASSERT_EQ(user.boxes.size(), 5u);
    EXPECT_EQ(user.boxes[4].text, U(sCardNoNotNumber));
    EXPECT_EQ(statusTexts(w), QStringList({U("已写卡"), U("已跳过"), U("已跳过"), U("未处理"), U("未处理")}));
    EXPECT_EQ(w.lbBatchSummary->text(), U("批量发卡结束: 写卡 1 张, 跳过 2 张, 失败 0 张"));
}

// Batch keys that cannot become a sector trailer: no key question, the check lists them with the
// rows, the run cannot be started, and the issuer hears nothing.
TEST_F(BatchRecordTest, KeysThatAreNotKeyTextsAreListedAndTheRunCannotStart)
{
    struct Case {
        const char *keyA, *keyB, *list;
        std::vector<QStringList> shown;
    };
    const Case cases[] = {
        {"12345", "3A5C7E91B2D4", "1001\tE1\tA\n", {{U("密码"), QString(), QString(), U(sCheckKeyANotKeyText)}}},
        {"ABCDEFABCDEX",
         "",
         "1001\tE1\tA\n1001\tE2\tB\n",
         {{U("密码"), QString(), QString(), U(sCheckKeyANotKeyText) + U("; ") + U(sCheckKeyBNotKeyText)},
          {U("2"), U("1001"), U("B"), U("卡号与第 1 行重复")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyA);
        ::testing::StrictMock<MockDeviceLibrary> strict;
        writeFile("Models.ini", "TL-310=310\n");
        writeFile("List.txt", c.list);
        TfrmMain &w = makeWindow(&strict);
        user.boxes.clear();
        w.DeviceSession.Handle = kH;
        w.DeviceSession.Model = 310;
        w.edBCardPwdA->setText(U(c.keyA));
        w.edBCardPwdB->setText(U(c.keyB));
        std::vector<QStringList> shown;
        QString intro;
        bool startEnabled = true;
        // Even a dialog that comes back accepted starts nothing.
        user.answerDialog([&](QDialog &d) {
            auto &dialog = dynamic_cast<BatchCheckDialog &>(d);
            intro = dialog.lbIntro->text();
            startEnabled = dialog.btnStart->isEnabled();
            const QAbstractItemModel *m = dialog.lvFindings->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                QStringList line;
                for (int col = 0; col < m->columnCount(); ++col)
                    line << m->index(r, col).data().toString();
                shown.push_back(line);
            }
            return int(QDialog::Accepted);
        });
        run(w);
        EXPECT_EQ(intro, U(sCheckIntroKeys));
        EXPECT_FALSE(startEnabled);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_TRUE(user.beeps.empty());
        EXPECT_FALSE(QFile::exists(dir.filePath("CardRecord.csv")));
        window.reset();
    }
}

// A clean list shows no window; the device sees the run's own calls, and with the serial option
// exactly one serial read more, before each card's own calls: the card is still on the reader then.
TEST_F(BatchRecordTest, CleanListGivesTheRunsOwnCallSequence)
{
    struct Case {
        int32_t model;
        bool serial;
    };
    for (const Case &c : {Case{300, false}, Case{300, true}, Case{310, false}, Case{310, true}}) {
        SCOPED_TRACE(::testing::Message() << c.model << (c.serial ? " serial" : ""));
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        std::vector<std::string> calls;
        ON_CALL(mock, SetPortRWCardTimeOut(_, _)).WillByDefault([&](int32_t, int32_t ms) {
            calls.push_back("SetPortRWCardTimeOut " + std::to_string(ms));
        });
        ON_CALL(mock, ReadICCard(_, _, _, _, _, _)).WillByDefault([&](auto...) {
            calls.push_back("ReadICCard");
            return true;
        });
        ON_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _))
            .WillByDefault([&](int32_t, const char *cardNo, auto...) {
                calls.push_back(std::string("WriteAllICCard ") + cardNo);
                return true;
            });
        ON_CALL(mock, WriteCardManyGroupChecks(_, _, _)).WillByDefault([&](auto...) {
            calls.push_back("WriteCardManyGroupChecks");
            return true;
        });
        ON_CALL(mock, SetClockState(_, _)).WillByDefault([&](int32_t, int32_t s) {
            calls.push_back("SetClockState " + std::to_string(s));
        });
        int64_t nextSerial = 777;
        ON_CALL(mock, ReadICCardSerialNo(_, _, _)).WillByDefault([&](int32_t, int64_t *serial, int32_t mode) {
            calls.push_back("ReadICCardSerialNo " + std::to_string(mode));
            *serial = nextSerial++;
            return true;
        });
        TfrmMain &w = ready("1001\tE1\tA\n1002\tE2\tB\n");
        w.DeviceSession.Model = c.model;
        w.cbRecordSerial->setChecked(c.serial);
        user.answer(IDYES);
        user.answer(IDYES);
        run(w);

        std::vector<std::string> expected = {"SetPortRWCardTimeOut 10000"};
        for (const char *card : {"1001", "1002"}) {
            if (c.serial)
                expected.push_back("ReadICCardSerialNo 1");
            if (c.model == 310)
                expected.push_back("ReadICCard");
            expected.push_back(std::string("WriteAllICCard ") + card);
            expected.push_back("WriteCardManyGroupChecks");
            if (c.model == 310)
                expected.push_back("SetClockState 2");
        }
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(questions().size(), 2u);
        EXPECT_EQ(user.boxes.size(), 2u);
        const std::vector<QStringList> lines = record();
        ASSERT_EQ(lines.size(), 3u);
        for (size_t k = 1; k < 3; ++k)
            EXPECT_EQ(lines[k][10], c.serial ? QString::number(776 + k) : QString());
        window.reset();
        QFile::remove(dir.filePath("CardRecord.csv"));
    }
}

// With the serial asked for, a card that never answers within the run's time-out is not written
// blind: the retry question comes as for a failed write.
TEST_F(BatchRecordTest, NoSerialWithinTheTimeOutIsAFailedWrite)
{
    TfrmMain &w = ready("1001\tE1\tA\n");
    w.cbRecordSerial->setChecked(true);
    w.edOverTime->setText("3");
    EXPECT_CALL(mock, ReadICCardSerialNo(kH, _, 1)).WillRepeatedly(Return(false));
    EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
    const uint32_t start = user.now;
    user.answer(IDYES);
    user.answer(IDNO);
    run(w);
    // The wait ran for the run's time-out, not once and not for ever.
    EXPECT_GE(user.now - start, 3000u);
    EXPECT_EQ(user.texts(), (std::vector<QString>{questions()[0], U(sWriteRetry)}));
    EXPECT_EQ(statuses(w), std::vector<Status>{Status::Failed});
    EXPECT_TRUE(record().empty());
}

TEST_F(BatchRecordTest, EveryRowOfTheRunGetsItsStatusAndTheRecordItsLines)
{
    // The fourth row has no employee number and a name with a comma and quotation marks, so the
    // record must quote the field for it to read back unchanged.
    TfrmMain &w =
        ready(U("1001\tE1\t张三\n1002\tE2\t李四\n1003\tE3\t王五\n1004\t\t赵,\"六\"\n1005\tE5\t孙七\n").toUtf8());
    EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).WillRepeatedly(Return(true));
    // Google Mock tries the newest matching expectation first. This one for card 1003 has to
    // follow the general one, or the general one would answer for it.
    EXPECT_CALL(mock, WriteAllICCard(_, ::testing::StrEq("1003"), _, _, _, _, _, _, _)).WillOnce(Return(false));
    // In order: 1001 is written, 1002 skipped, 1003 tried and failed, its retry declined, 1004
    // written, and the run cancelled at 1005.
    for (int a : {IDYES, IDNO, IDYES, IDNO /* the retry question */, IDYES, IDCANCEL})
        user.answer(a);
    // The record keeps whole seconds. A line written at 5.9 seconds reads back as 5, which would
    // lie before an exact starting time, hence the second of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    run(w);

    // Five rows were asked about; the retry question for 1003 is a sixth box and is not counted
    // here.
    EXPECT_EQ(questions().size(), 5u);
    // Cancel leaves the row it was pressed at as NotReached, while No marks its row as Skipped.
    EXPECT_EQ(statuses(w), (std::vector<Status>{Status::Written, Status::Skipped, Status::Failed, Status::Written,
                                                Status::NotReached}));
    EXPECT_EQ(statusTexts(w), QStringList({U("已写卡"), U("已跳过"), U("写卡失败"), U("已写卡"), U("未处理")}));
    EXPECT_EQ(w.CardListModel_->headerData(CardListModel::StatusColumn, Qt::Horizontal).toString(), U("状态"));
    // 2 + 1 + 1 makes four of the five rows; the cancelled row appears in none of the counts.
    EXPECT_EQ(w.lbBatchSummary->text(), U("批量发卡结束: 写卡 2 张, 跳过 1 张, 失败 1 张"));
    EXPECT_TRUE(w.Panel2->isAncestorOf(w.lbBatchSummary));

    const std::vector<QStringList> lines = record();
    // Skipped and failed cards leave no line: the titles, 1001 and 1004 make three.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], CardRecordFile::titles());
    const QStringList rest[] = {
        {U("批量发卡"), U("1001"), U("E1"), U("张三"), U("标准IC卡格式"), U("0.0"), U("0"), U("COM3"), U("1A"),
         QString()},
        {U("批量发卡"), U("1004"), QString(), U("赵,\"六\""), U("标准IC卡格式"), U("0.0"), U("0"), U("COM3"), U("1A"),
         QString()},
    };
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(lines[k + 1].size(), 11);
        // The time in field 0 cannot be known beforehand, so it is left out here and checked on
        // its own below.
        EXPECT_EQ(lines[k + 1].mid(1), rest[k]);
        const QDateTime t = QDateTime::fromString(lines[k + 1][0], Qt::ISODate);
        EXPECT_TRUE(t.isValid());
        EXPECT_GE(t, before);
        EXPECT_LE(t, QDateTime::currentDateTime());
    }

    // A status belongs to its entry: sorted by employee number (the empty one first), the failed
    // card keeps its word.
    w.lvCardListColumnClick(1);
    // The row is looked up by card number. With the empty employee number first, the order becomes
    // 1004, 1001, 1002, 1003, 1005, which takes the failed card from row 2 to row 3.
    int failedRow = -1;
    for (int i = 0; i < 5; ++i) {
        if (w.CardList_->cardNo(i) == U("1003"))
            failedRow = i;
    }
    // Had the row stayed where it was, the status check below would pass even if statuses were
    // tied to positions.
    EXPECT_NE(failedRow, 2) << "the sort did not move the row";
    EXPECT_EQ(w.CardListModel_->rowStatus(failedRow), Status::Failed);
    // Reading the list again drops the statuses and the summary.
    w.btnReadFileClick();
    EXPECT_EQ(statuses(w), std::vector<Status>(5, Status::None));
    EXPECT_TRUE(w.lbBatchSummary->text().isEmpty());
}

TEST_F(BatchRecordTest, SingleWriteIsRecordedAndTheMenuOpensTheRecordsFolder)
{
    TfrmMain &w = ready("1\n");
    EXPECT_EQ(w.lbRecordFile->text(), QDir::toNativeSeparators(dir.filePath("CardRecord.csv")));
    EXPECT_CALL(mock, WriteAllICCard(kH, ::testing::StrEq("-5"), _, 123, 7, -1, 0, 830, 0)).WillOnce(Return(true));
    w.cbCardStyle->setCurrentIndex(0);
    w.meCardNo->setText("-5");
    w.meName->setText(U("=张三"));
    w.meMoney->setText("12.34");
    w.edTimes->setText("7");
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_TRUE(user.boxes.empty());

    const std::vector<QStringList> lines = record();
    ASSERT_EQ(lines.size(), 2u);
    // Texts that a spreadsheet would take for a formula are kept as text.
    EXPECT_EQ(lines[1].mid(1), QStringList({U("单张写卡"), U("'-5"), QString(), U("'=张三"), U("标准IC卡格式"),
                                            U("12.3"), U("7"), U("COM3"), U("1A"), QString()}));

    // The record holds what reached the card: a character GB2312 lacks went as "?".
    {
        FakeCodePages systemRuns936(936);
        EXPECT_CALL(mock, WriteAllICCard(kH, ::testing::StrEq("8"), _, _, _, _, _, 830, 0)).WillOnce(Return(true));
        w.meCardNo->setText("8");
        w.meName->setText(U("김三"));
        TfrmMain::Execute(w.actWriteCardInfo);
        const std::vector<QStringList> more = record();
        ASSERT_EQ(more.size(), 3u);
        EXPECT_EQ(more[2][4], U("?三"));
    }

    TfrmMain::Execute(w.actOpenRecordFolder);
    EXPECT_EQ(user.openedUrls, std::vector<QString>({QUrl::fromLocalFile(dir.path()).toString()}));
}

// Single writes whose record cannot be written: one question for the connection; Yes goes on
// without a record and asks no more, No stops the single writes before they reach the card.
TEST_F(BatchRecordTest, SingleWriteAsksOnceWhetherToGoOnWithoutTheRecord)
{
    for (int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer);
        QDir(dir.path()).mkdir("CardRecord.csv");
        TfrmMain &w = ready("1\n");
        w.cbCardStyle->setCurrentIndex(0);
        w.meCardNo->setText("7");
        EXPECT_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _))
            .Times(answer == IDYES ? 3 : 1)
            .WillRepeatedly(Return(true));
        user.answer(answer);
        for (int k = 0; k < 3; ++k)
            TfrmMain::Execute(w.actWriteCardInfo);

        std::vector<QString> texts = user.texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_TRUE(texts[0].endsWith(U("\n是否继续而不记录?")));
        if (answer == IDYES) {
            EXPECT_EQ(texts.size(), 1u);
        } else {
            // Said at the answer, and again at each write refused.
            EXPECT_EQ(texts, (std::vector<QString>{texts[0], U(sRecordStoppedIssuing), U(sRecordStoppedIssuing),
                                                   U(sRecordStoppedIssuing)}));
        }
        EXPECT_EQ(user.beeps.size(), answer == IDYES ? 3u : 1u);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        window.reset();
        user.boxes.clear();
        user.beeps.clear();
        QDir(dir.path()).rmdir("CardRecord.csv");
    }
}

TEST_F(BatchRecordTest, RecordThatCannotBeWrittenIsReportedOnce)
{
    struct Case {
        int answer;
        std::vector<Status> statuses;
    };
    // The card is written before its line is tried, so the first row is Written in both cases. Yes
    // carries on without a record; No ends the run with the other two rows not reached.
    const Case cases[] = {
        {IDYES, {Status::Written, Status::Written, Status::Written}},
        {IDNO, {Status::Written, Status::NotReached, Status::NotReached}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // A folder where the file should be: nothing can be appended to it.
        QDir(dir.path()).mkdir("CardRecord.csv");
        TfrmMain &w = ready("1001\n1002\n1003\n");
        ON_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
        // The queue follows the order of the boxes: the first card's question, then the box about
        // the record, then the questions for the two remaining cards if the run goes on.
        user.answer(IDYES);
        user.answer(c.answer);
        if (c.answer == IDYES) {
            user.answer(IDYES);
            user.answer(IDYES);
        }
        run(w);

        std::vector<QString> others;
        for (const RecordedBox &b : user.boxes) {
            if (isQuestion(b))
                continue;
            others.push_back(b.text);
            EXPECT_EQ(b.caption, U("警告"));
            EXPECT_EQ(b.flags, MB_YESNO | MB_ICONWARNING);
        }
        // In the Yes case three cards are written and none can be recorded, yet the operator is
        // told a single time.
        ASSERT_EQ(others.size(), 1u);
        EXPECT_TRUE(others[0].startsWith(
            U("无法写入发卡记录文件“%1”。").arg(QDir::toNativeSeparators(dir.filePath("CardRecord.csv")))));
        EXPECT_TRUE(others[0].endsWith(U("\n是否继续而不记录?")));
        EXPECT_EQ(statuses(w), c.statuses);
        // An answer left in the queue would mean that an expected box did not come.
        EXPECT_TRUE(user.answers.empty());
        window.reset();
        user.boxes.clear();
    }
}

// ---- Against the simulated issuer ------------------------------------------------------------

class BatchRecordSimTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        CardListSortColumn = 0;
    }

    // `cards` blank cards of the issuer's own keys, a list of as many rows (2001, 2002, ...), the
    // window connected on the newer model; each card is laid on the reader a little after its
    // question and every question is answered Yes.
    TfrmMain &issuing(int cards)
    {
        MifareCard::Key key{};
        EXPECT_TRUE(SimulatedIssuer::parseKey(SimulatedIssuer::kDefaultSecurityCode, key));
        // Counts what the simulator already holds, so cards are added just up to the number asked
        // for.
        while (int(sim.cardCount()) < cards)
            sim.addCard(key, key);
        QByteArray list;
        // Row k reads 2001 + k, "E" and k, then the name. With four digits throughout, text order
        // and number order agree, and four characters are enough to read the number back from a
        // question.
        for (int k = 0; k < cards; ++k)
            list += QByteArray::number(2001 + k) + "\tE" + QByteArray::number(k) + "\t" + U("张三").toUtf8() + "\n";
        // In the working folder, which the kill test's child moves.
        for (const auto &file :
             {std::pair<const char *, QByteArray>{"List.txt", list}, {"Models.ini", "TL-310=310\n"}}) {
            QFile f(QDir::current().filePath(QString::fromLatin1(file.first)));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file.second);
        }
        TfrmMain &w = makeWindow(&sim);
        if (sim.state().portOpen)
            sim.CloseHandle(sim.state().handle);
        // The window's session is filled in by hand from a port opened here, so the session's
        // BlockCode below has to match the client code given to the simulator; both are 6.
        const int32_t h = sim.OpenCommPort(SimulatedIssuer::kPort, SimulatedIssuer::kDefaultBaud);
        EXPECT_TRUE(sim.CallClock(h, SimulatedIssuer::kDefaultMachineNo));
        EXPECT_TRUE(sim.SetClientCode(h, 6));
        w.DeviceSession.Handle = h;
        w.DeviceSession.Model = 310;
        w.DeviceSession.BlockCode = 6;
        w.cbCardStyleB->setCurrentIndex(0);
        // Each question takes the last card off the reader and notes which one comes next: a
        // question for 2003 gives index 2. Other boxes leave the reader alone.
        user.onBox = [this](const RecordedBox &b) {
            if (!isQuestion(b))
                return;
            sim.takeCardOff();
            pending = size_t(b.text.mid(5, 4).toInt() - 2001);
            // Counted down once a pump, so the card is laid on the reader at the third pump after
            // its question.
            delay = 3;
        };
        user.onPump = [this] {
            if (pending && --delay <= 0) {
                sim.putCardOnReader(*pending);
                // Cleared so that the card is put down a single time and later pumps do nothing
                // until the next question.
                pending.reset();
            }
        };
        for (int k = 0; k < cards; ++k)
            user.answer(IDYES);
        return w;
    }

    // Declared before the simulator, which is built from it; members are initialised in the order
    // of their declaration.
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    SimulatedIssuer sim{clock};
    // Index of the card on its way to the reader, empty when none is.
    std::optional<size_t> pending;
    int delay = 0;
};

TEST_F(BatchRecordSimTest, EachLineHoldsTheSerialOfTheCardItWentOn)
{
    TfrmMain &w = issuing(3);
    w.cbRecordSerial->setChecked(true);
    TfrmMain::Execute(w.actStartWriteCard);

    const std::vector<QStringList> lines = recordLines(dir.path());
    ASSERT_EQ(lines.size(), 4u);
    std::set<QString> serials;
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[k + 1][2], QString::number(2001 + k));
        EXPECT_EQ(lines[k + 1][10], QString::number(sim.card(k).serial()));
        serials.insert(lines[k + 1][10]);
    }
    EXPECT_EQ(serials.size(), 3u);
}

// The card of one row still lies on the reader when the next row is offered: it keeps its own
// number, the operator is told to change cards and asked again, and the record has one line a card.
TEST_F(BatchRecordSimTest, CardJustWrittenIsNotWrittenAgain)
{
    TfrmMain &w = issuing(2);
    w.cbRecordSerial->setChecked(true);
    user.answers.clear();
    for (int a : {IDYES, IDYES, IDOK, IDYES})
        user.answer(a);
    int questionsSeen = 0;
    const auto present = user.onBox;
    user.onBox = [&](const RecordedBox &b) {
        // The first question of 2002 leaves card 2001 where it is; the second lays card 2002.
        if (isQuestion(b) && ++questionsSeen == 2)
            return;
        present(b);
    };
    TfrmMain::Execute(w.actStartWriteCard);

    std::vector<QString> texts;
    for (const RecordedBox &b : user.boxes)
        texts.push_back(b.text);
    const QString ask2002 = U("写卡号: 2002\r\n姓名: 张三\r\n是否写卡? ");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], ask2002);
    EXPECT_EQ(texts[2], U("这张卡刚写过 (卡号 2001), 请换卡"));
    EXPECT_EQ(user.boxes[2].flags, MB_ICONWARNING);
    EXPECT_EQ(texts[3], ask2002);

    const std::vector<QStringList> lines = recordLines(dir.path());
    ASSERT_EQ(lines.size(), 3u);
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[k + 1][2], QString::number(2001 + k));
        EXPECT_EQ(lines[k + 1][10], QString::number(sim.card(k).serial()));
    }
    EXPECT_EQ(w.CardListModel_->rowStatus(0), Status::Written);
    EXPECT_EQ(w.CardListModel_->rowStatus(1), Status::Written);

    // What the first card holds, read back through the window.
    sim.takeCardOff();
    sim.putCardOnReader(0);
    user.onBox = nullptr;
    TfrmMain::Execute(w.actReadCardInfo);
    EXPECT_EQ(w.meCardNo->text(), U("2001"));
}

#ifdef Q_OS_UNIX

// The child's half of the kill test below: the real window issuing on the simulator, telling the
// parent on its standard output each time it offers a card.
TEST_F(BatchRecordSimTest, DISABLED_ChildIssuesUntilKilled)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs. Should someone run it by hand
    // without the variable, it stops here before it writes any file.
    const QString work = qEnvironmentVariable("TL310_RECORD_CHILD_DIR");
    ASSERT_FALSE(work.isEmpty());
    // Has to come before issuing(), which puts its files in the current folder.
    QDir::setCurrent(work);
    // Forty cards are far more than the parent waits for, so the run is still going when the kill
    // comes.
    TfrmMain &w = issuing(40);
    // The handler that lays cards on the reader is kept and called from the new one; simply
    // replacing it would leave the reader empty.
    auto present = user.onBox;
    user.onBox = [present](const RecordedBox &b) {
        present(b);
        const QByteArray note = "offered " + b.text.mid(5, 4).toUtf8() + "\n";
        // Written straight to the descriptor: the parent gets the line at once, with no buffer
        // that a kill could take with it.
        ASSERT_EQ(::write(1, note.constData(), size_t(note.size())), note.size());
    };
    TfrmMain::Execute(w.actStartWriteCard);
    ::write(1, "done\n", 5);
}

// Killed as it offers a card, or while it writes the one before: every card written before the
// kill has its line, whole and readable.
TEST_F(BatchRecordSimTest, KilledInTheMiddleOfARunEveryWrittenCardHasItsLine)
{
    // An early and a later point in the run. With 3, the parent waits for "offered 2004", by which
    // time 2001 to 2003 are written.
    for (int killAt : {3, 11}) {
        SCOPED_TRACE(killAt);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TL310_RECORD_CHILD_DIR"), work.path());
        child.setProcessEnvironment(env);
        // Keeps the child's error output away from the lines compared below and leaves it at hand
        // for the failure message.
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=BatchRecordSimTest.DISABLED_ChildIssuesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        // Cards 2001 … 2000 + killAt were written when 2001 + killAt is offered.
        const QByteArray last = "offered " + QByteArray::number(2001 + killAt);
        bool reached = false;
        // Gives up when the child stays silent for 60 seconds or ends. One wake-up can bring
        // several lines or part of one, so the inner loop takes just the complete ones; the test
        // framework's own output does not match and is passed over.
        while (!reached && child.waitForReadyRead(60000)) {
            while (child.canReadLine()) {
                if (child.readLine().trimmed() == last) {
                    reached = true;
                    break;
                }
            }
        }
        ASSERT_TRUE(reached) << child.readAllStandardError().toStdString();
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished());
        // Shows that the child died from the kill and had not already finished its run.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        QFile f(work.filePath("CardRecord.csv"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        const CsvText csv = ReadCsv(QString::fromUtf8(bytes.mid(3)));
        // For 3 cards: the titles and three lines, so at least 4. The loop below checks these and
        // leaves a possible line for the following card alone, since it may be cut short.
        ASSERT_GE(csv.lines.size(), size_t(killAt) + 1);
        EXPECT_EQ(csv.lines[0], CardRecordFile::titles());
        for (int k = 0; k < killAt; ++k) {
            SCOPED_TRACE(k);
            const QStringList &line = csv.lines[size_t(k) + 1];
            ASSERT_EQ(line.size(), 11);
            EXPECT_EQ(line[2], QString::number(2001 + k));
            EXPECT_EQ(line[3], QStringLiteral("E%1").arg(k));
            EXPECT_EQ(line[4], U("张三"));
            EXPECT_TRUE(QDateTime::fromString(line[0], Qt::ISODate).isValid());
        }
        // The kill may have landed in the next card's line; nothing else follows.
        EXPECT_LE(csv.lines.size(), size_t(killAt) + 2);
    }
}

#endif
