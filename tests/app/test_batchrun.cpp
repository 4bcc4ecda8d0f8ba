// The batch run against the mock library: where it starts, the question per card, the card-number
// rule of the batch styles, the retry question, the pause after every row, what is refused before
// the run starts, and the window given back however the run ends.
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <string>

#include "widgets/CardListView.h"
#include "platform/Errors.h"
#include "platform/TL_Consts.h"
#include "batch/CardListCompare.h"
#include "batch/CardListModel.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrEq;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Non-zero, as a session with handle 0 is refused as not connected.
constexpr int32_t kH = 5;
constexpr int32_t kOlderModel = 300;
// The newer model differs from the older one in the calls around a write: the run also calls
// SetClockState with 2 for each card.
constexpr int32_t kNewerModel = 310;
const QByteArray kThreeCards = U("1001\tE1\t张三\n1002\tE2\t李四\n1003\tE3\t王五\n").toUtf8();
// The names as the card takes them (GB2312).
const char *const kZhangSan = "\xD5\xC5\xC8\xFD";
const char *const kLiSi = "\xC0\xEE\xCB\xC4";
const char *const kWangWu = "\xCD\xF5\xCE\xE5";

// Builds the whole text, line breaks and trailing space included, so that questions are compared
// exactly. The two-argument arg() fills both places in one go; a percent sign in the number cannot
// be taken for a place.
QString question(const QString &cardNo, const QString &name)
{
    return U("写卡号: %1\r\n姓名: %2\r\n是否写卡? ").arg(cardNo, name);
}

bool isQuestion(const RecordedBox &b)
{
    return b.text.startsWith(U("写卡号: "));
}

// What the window looked like when a box came up. It is filled by position in ready(), so the
// order of the fields matters; selectedRow is -1 when no row is selected, and pumps is the count
// so far.
struct Moment {
    QString text;
    bool windowEnabled, buttonEnabled;
    int selectedRow;
    QString caption;
    int pumps;
};

} // namespace

// Runs batches against the mock and looks at the window from inside the run. ready() hooks into
// the boxes and stores a Moment for each, so a test can check afterwards both the calls made and
// the state in which the operator was asked.
class BatchRunTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        CardListSortColumn = 0;
    }

    // The window connected to the mock (or lib) on a model, the list loaded, style 0.
    TfrmMain &ready(const QByteArray &list = kThreeCards, int32_t model = kOlderModel, DeviceLibrary *lib = nullptr)
    {
        // A null array writes no list at all, which is how the test of the empty list begins; an
        // array with no bytes that is not null would still write a file.
        if (!list.isNull())
            writeFile("List.txt", list);
        TfrmMain &w = makeConnectedWindow(kH, model, lib);
        w.cbCardStyleB->setCurrentIndex(0);
        // Every box is seen with the window as it stood then.
        user.onBox = [this, &w](const RecordedBox &b) {
            const QModelIndexList rows = w.lvCardList->selectionModel()->selectedRows();
            // Entries are added and not cleared here, so a test that loops over cases and reads
            // them has to clear moments itself.
            moments.push_back({b.text, w.isEnabled(), w.btnStartWriteCard->isEnabled(),
                               rows.isEmpty() ? -1 : rows.first().row(), w.gbCardList->title(), user.pumps});
        };
        return w;
    }

    // Making a row current also selects it, and the run starts from the selected row.
    static void select(TfrmMain &w, int row) { w.lvCardList->setCurrentIndex(w.CardListModel_->index(row, 0)); }
    static void run(TfrmMain &w) { TfrmMain::Execute(w.actStartWriteCard); }

    std::vector<QString> questions() const
    {
        std::vector<QString> r;
        for (const RecordedBox &b : user.boxes)
            if (isQuestion(b))
                r.push_back(b.text);
        return r;
    }

    // Checks the pitch of each beep on the way and hands back the lengths, which tell the run's
    // story: 150 for a card written, 200 for the end of the run.
    std::vector<unsigned> beepLengths() const
    {
        std::vector<unsigned> r;
        for (const RecordedBeep &b : user.beeps) {
            EXPECT_EQ(b.frequency, 2500u);
            r.push_back(b.milliseconds);
        }
        return r;
    }

    // The window as a finished run leaves it.
    static void expectIdle(const TfrmMain &w)
    {
        EXPECT_TRUE(w.isEnabled());
        EXPECT_TRUE(w.btnStartWriteCard->isEnabled());
        EXPECT_TRUE(w.lvCardList->isEnabled());
    }

    std::vector<Moment> moments;
};

TEST_F(BatchRunTest, WritesFromTheSelectedRowToTheEnd)
{
    for (int32_t model : {kOlderModel, kNewerModel}) {
        SCOPED_TRACE(model);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        // ready() does not clear the beeps, so without this the second model would also see those
        // of the first.
        user.beeps.clear();
        moments.clear();
        TfrmMain &w = ready(kThreeCards, model);
        ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault(Return(true));
        ON_CALL(mock, WriteCardManyGroupChecks(kH, _, _)).WillByDefault(Return(true));
        // Row 1 is the second card, so 1001 lies above the start.
        select(w, 1);
        {
            // The order applies to expectations made while this object lives. The one for 1001
            // below stands outside the block and forbids the call at whatever point it might come.
            InSequence order;
            EXPECT_CALL(mock, SetPortRWCardTimeOut(kH, 10000));
            EXPECT_CALL(mock, WriteAllICCard(kH, StrEq("1002"), StrEq(kLiSi), 0, 0, -1, 0, 830, 0))
                .WillOnce(Return(true));
            // Placed between the two writes, it ties the call to the card just written and not to
            // the end of the run. The older model must not make it.
            EXPECT_CALL(mock, SetClockState(kH, 2)).Times(model == kNewerModel ? 1 : 0);
            EXPECT_CALL(mock, WriteAllICCard(kH, StrEq("1003"), StrEq(kWangWu), 0, 0, -1, 0, 830, 0))
                .WillOnce(Return(true));
            EXPECT_CALL(mock, SetClockState(kH, 2)).Times(model == kNewerModel ? 1 : 0);
        }
        EXPECT_CALL(mock, WriteAllICCard(_, StrEq("1001"), _, _, _, _, _, _, _)).Times(0);
        user.answer(IDYES);
        user.answer(IDYES);
        run(w);

        EXPECT_EQ(questions(), std::vector<QString>({question("1002", U("李四")), question("1003", U("王五"))}));
        for (const RecordedBox &b : user.boxes) {
            EXPECT_EQ(b.caption, U("确认"));
            EXPECT_EQ(b.flags, MB_YESNOCANCEL | MB_ICONQUESTION);
        }
        ASSERT_EQ(moments.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_FALSE(moments[k].windowEnabled);
            // The button is disabled as well as the window around it, and both are given back by
            // the end.
            EXPECT_FALSE(moments[k].buttonEnabled);
            EXPECT_EQ(moments[k].selectedRow, int(k) + 1);
            // The caption counts from 1: the first question, at row 1, shows "2/ 3".
            EXPECT_EQ(moments[k].caption, U("卡号列表 (%1/ 3)").arg(k + 2));
        }
        EXPECT_EQ(beepLengths(), std::vector<unsigned>({150, 150, 200}));
        expectIdle(w);
        // The last row stays selected, so a new run starts there.
        EXPECT_EQ(w.lvCardList->selectionModel()->selectedRows().value(0).row(), 2);
        window.reset();
    }
}

TEST_F(BatchRunTest, NoAtEveryQuestionTouchesNoCardButPausesAfterEachRow)
{
    struct Case {
        const char *interval;
        uint32_t startTick;
        int pumpsPerRow; // the fake clock moves 50 ms a pump
    };
    const Case cases[] = {
        {"0", 1000, 1},
        {"1", 1000, 20},
        // The tick count wraps round during the pauses.
        {"2", 0xFFFFFFFFu - 1500, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        ::testing::StrictMock<MockDeviceLibrary> strict;
        TfrmMain &w = ready(kThreeCards, kOlderModel, &strict);
        EXPECT_CALL(strict, SetPortRWCardTimeOut(kH, 10000));
        w.edBrushSpace->setText(QString::fromLatin1(c.interval));
        user.now = c.startTick;
        user.pumps = 0;
        user.waits.clear();
        user.beeps.clear();
        moments.clear();
        for (int k = 0; k < 3; ++k)
            user.answer(IDNO);
        run(w);

        EXPECT_EQ(questions(), std::vector<QString>({question("1001", U("张三")), question("1002", U("李四")),
                                                     question("1003", U("王五"))}));
        ASSERT_EQ(moments.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(moments[size_t(k)].pumps, k * c.pumpsPerRow);
        EXPECT_EQ(user.pumps, 3 * c.pumpsPerRow);
        // Every pump of a pause sleeps until a message comes or the rest of the pause is over;
        // none spins.
        std::vector<uint32_t> waits;
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < c.pumpsPerRow; ++k)
                waits.push_back(uint32_t(std::stoi(c.interval) * 1000 - 50 * k));
        EXPECT_EQ(user.waits, waits);
        EXPECT_EQ(beepLengths(), std::vector<unsigned>({200}));
        expectIdle(w);
        window.reset();
    }
}

TEST_F(BatchRunTest, CancelEndsTheRunAtOnce)
{
    TfrmMain &w = ready();
    EXPECT_CALL(mock, WriteAllICCard(kH, StrEq("1001"), StrEq(kZhangSan), 0, 0, -1, 0, 830, 0)).WillOnce(Return(true));
    EXPECT_CALL(mock, WriteAllICCard(_, StrEq("1002"), _, _, _, _, _, _, _)).Times(0);
    user.answer(IDYES);
    user.answer(IDCANCEL);
    run(w);

    EXPECT_EQ(questions().size(), 2u);
    // Only the written row had its pause.
    EXPECT_EQ(user.pumps, 1);
    EXPECT_EQ(beepLengths(), std::vector<unsigned>({150, 200}));
    expectIdle(w);
    // The caption stays at the row where Cancel was pressed.
    EXPECT_EQ(w.gbCardList->title(), U("卡号列表 (2/ 3)"));
}

TEST_F(BatchRunTest, CardNumberRuleOfTheBatchStyles)
{
    struct Case {
        int style;
        const char *cardNo;
        int32_t code;        // the style code written with, 0: refused
        const char *warning; // the box that ended the run
    };
    const Case cases[] = {
        {1, "A001", 880, nullptr},
        {0, "A001", 0, sCardNoNotNumber},
        {2, "A001", 0, sCardNoNotNumber},
        {0, "1048575", 830, nullptr},
        {2, "1048576", 0, sCardNoTooLarge},
        {0, "99999999999999999999", 0, sCardNoNotNumber},
        {1, "99999999999999999999", 880, nullptr},
        // Numbers in the program's hexadecimal form pass, and go to the card as they are written.
        {2, "$FF", 690, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << " " << c.cardNo);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        user.beeps.clear();
        // A second row, to see whether the run goes on.
        TfrmMain &w = ready(QByteArray(c.cardNo) + "\tE\tN\nzzz\tE\tM\n");
        w.cbCardStyleB->setCurrentIndex(c.style);
        if (c.code)
            EXPECT_CALL(mock, WriteAllICCard(kH, StrEq(c.cardNo), StrEq("N"), 0, 0, -1, 0, c.code, 0))
                .WillOnce(Return(true));
        else
            EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
        // The list check finds "zzz" under the numeric styles, and a number longer than the long
        // style holds; the operator starts anyway.
        if (c.style != 1 || std::strlen(c.cardNo) > 14)
            user.answerDialog([](QDialog &) { return int(QDialog::Accepted); });
        user.answer(IDYES);
        if (c.code)
            user.answer(IDNO);
        run(w);

        if (c.code) {
            EXPECT_EQ(questions().size(), 2u);
            EXPECT_EQ(beepLengths(), std::vector<unsigned>({150, 200}));
        } else {
            ASSERT_EQ(user.boxes.size(), 2u);
            EXPECT_EQ(user.boxes[1].text, U(c.warning));
            EXPECT_EQ(user.boxes[1].caption, U("警告"));
            EXPECT_EQ(user.boxes[1].flags, MB_ICONWARNING);
            EXPECT_EQ(beepLengths(), std::vector<unsigned>({200}));
        }
        expectIdle(w);
        window.reset();
    }
}

TEST_F(BatchRunTest, RetryQuestionAfterAFailedWrite)
{
    struct Case {
        const char *name;
        // One entry longer than the Yes answers that follow it: the first write comes from the
        // card's own question, each further one from a Yes to the retry. Two failures and a
        // success thus need two retries.
        std::vector<bool> results; // of the writes of the first card, in order
        std::vector<int> retryAnswers;
        bool nextRowAsked;
        // A failed write does not beep, so three tries at one card still give a single 150.
        std::vector<unsigned> beeps;
    };
    const Case cases[] = {
        {"yes repeats the same card", {false, false, true}, {IDYES, IDYES}, true, {150, 200}},
        {"no goes on with the next row", {false}, {IDNO}, true, {200}},
        {"cancel ends the run", {false}, {IDCANCEL}, false, {200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        user.beeps.clear();
        TfrmMain &w = ready(U("1001\tE1\t张三\n1002\tE2\t李四\n").toUtf8());
        w.cbCardStyleB->setCurrentIndex(1);
        // Steps through the results of the case, one for each write of card 1001.
        size_t call = 0;
        EXPECT_CALL(mock, WriteAllICCard(kH, StrEq("1001"), StrEq(kZhangSan), 0, 0, -1, 0, 880, 0))
            .Times(int(c.results.size()))
            .WillRepeatedly([&](auto...) { return c.results[call++]; });
        EXPECT_CALL(mock, WriteAllICCard(_, StrEq("1002"), _, _, _, _, _, _, _)).Times(0);
        user.answer(IDYES);
        for (int a : c.retryAnswers)
            user.answer(a);
        // Declining the second card keeps the calls and beeps down to those of the first.
        if (c.nextRowAsked)
            user.answer(IDNO);
        run(w);

        std::vector<QString> retries;
        for (const RecordedBox &b : user.boxes) {
            if (isQuestion(b))
                continue;
            retries.push_back(b.text);
            EXPECT_EQ(b.caption, U("错误"));
            EXPECT_EQ(b.flags, MB_YESNOCANCEL | MB_ICONERROR);
        }
        EXPECT_EQ(retries, std::vector<QString>(c.retryAnswers.size(), U(sWriteRetry)));
        // A retry repeats the write without asking the card's own question again.
        EXPECT_EQ(questions().size(), c.nextRowAsked ? 2u : 1u);
        EXPECT_EQ(beepLengths(), c.beeps);
        expectIdle(w);
        window.reset();
    }
}

TEST_F(BatchRunTest, RefusedBeforeAnythingIsDisabled)
{
    struct Case {
        const char *name;
        // Applied after ready(), which connects the window and would undo a handle set to 0
        // earlier.
        std::function<void(TfrmMain &)> setUp;
        std::vector<int> answers;
        QString text;
    };
    // The limit is that of a signed 32-bit number of milliseconds: 2147484 seconds make
    // 2147484000, above 2147483647. A changed batch key first asks for confirmation, and No there
    // ends the attempt.
    const Case cases[] = {
        {"not connected", [](TfrmMain &w) { w.DeviceSession.Handle = 0; }, {}, U(sConnectFirst)},
        {"batch keys declined",
         [](TfrmMain &w) { w.edBCardPwdB->setText("111111111111"); },
         {IDNO},
         U(sConfirmKeyRewrite)},
        {"negative interval", [](TfrmMain &w) { w.edBrushSpace->setText("-1"); }, {}, U(sIntervalInvalid)},
        {"negative time-out", [](TfrmMain &w) { w.edOverTime->setText("-5"); }, {}, U(sIntervalInvalid)},
        {"time-out beyond 32-bit milliseconds",
         [](TfrmMain &w) { w.edOverTime->setText("2147484"); },
         {},
         U(sIntervalInvalid)},
        {"interval beyond 32-bit milliseconds",
         [](TfrmMain &w) { w.edBrushSpace->setText("99999999"); },
         {},
         U(sIntervalInvalid)},
        {"interval not a whole number",
         [](TfrmMain &w) { w.edBrushSpace->setText("1.5"); },
         {},
         U("“1.5”不是有效的整数值。")},
        {"empty time-out", [](TfrmMain &w) { w.edOverTime->clear(); }, {}, U("“”不是有效的整数值。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        moments.clear();
        TfrmMain &w = ready();
        c.setUp(w);
        EXPECT_CALL(mock, SetPortRWCardTimeOut(_, _)).Times(0);
        EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
        for (int a : c.answers)
            user.answer(a);
        run(w);

        // back() on an empty vector is undefined, so the test stops here if no box came.
        ASSERT_FALSE(moments.empty());
        EXPECT_EQ(moments.back().text, c.text);
        // The checks come before the run disables anything, so the window was still usable at each
        // of these boxes.
        for (const Moment &m : moments) {
            EXPECT_TRUE(m.windowEnabled);
            EXPECT_TRUE(m.buttonEnabled);
        }
        EXPECT_TRUE(questions().empty());
        // Not even the closing 200 ms beep sounds, because no run was started.
        EXPECT_TRUE(user.beeps.empty());
        expectIdle(w);
        window.reset();
    }
}

TEST_F(BatchRunTest, TimeOutGoesToTheLibraryInMilliseconds)
{
    struct Case {
        const char *seconds;
        int32_t ms;
    };
    // 2147483 is the last whole number of seconds that fits, giving 2147483000; one more is
    // refused in the test above.
    for (const Case &c : {Case{"0", 0}, Case{"25", 25000}, Case{"2147483", 2147483000}}) {
        SCOPED_TRACE(c.seconds);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        TfrmMain &w = ready("1\n");
        w.edOverTime->setText(QString::fromLatin1(c.seconds));
        EXPECT_CALL(mock, SetPortRWCardTimeOut(kH, c.ms));
        user.answer(IDNO);
        run(w);
        // The window keeps the same value in milliseconds that it gave to the library.
        EXPECT_EQ(w.BatchTimeOut, c.ms);
        window.reset();
    }
}

TEST_F(BatchRunTest, BatchKeysAndKeyBlockAreTakenOnceAtTheStart)
{
    TfrmMain &w = ready(U("1001\tE1\t张三\n1002\tE2\t李四\n").toUtf8());
    w.edBCardPwdA->setText("111111111111");
    w.edBCardPwdB->setText("222222222222");
    // The trailer is the last of a sector's four blocks: 2 * 4 + 3 = 11.
    w.cbSector->setCurrentIndex(5); // sector 2: trailer block 11
    w.cbPassword->setCurrentIndex(1);
    ON_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
    // Key A, the four bytes between, then key B in one string. Both cards must get the same block,
    // 11 + 64 = 75, although the selection is changed at the first question.
    EXPECT_CALL(mock, WriteICCardPassWord(kH, StrEq("111111111111FF078069222222222222"), 11 + 64))
        .Times(2)
        .WillRepeatedly(Return(true));
    // Changed keys are confirmed once for the whole run, before the first card is asked about.
    user.answer(IDYES); // the key question
    user.answer(IDYES);
    user.answer(IDYES);
    // A change of the selection during the run does not reach it.
    auto record = user.onBox;
    // Calls the handler of ready() first, so moments is still filled, and then moves both
    // selections while the run waits for its answer.
    user.onBox = [&](const RecordedBox &b) {
        record(b);
        if (isQuestion(b)) {
            w.cbSector->setCurrentIndex(0);
            w.cbPassword->setCurrentIndex(0);
        }
    };
    run(w);

    ASSERT_EQ(user.boxes.size(), 3u);
    EXPECT_EQ(user.boxes[0].text, U(sConfirmKeyRewrite));
    // The key question comes before the run takes hold of the window.
    EXPECT_TRUE(moments[0].windowEnabled);
    EXPECT_EQ(beepLengths(), std::vector<unsigned>({150, 150, 200}));
}

TEST_F(BatchRunTest, EveryWindowIsEnabledAgainHoweverTheRunEnds)
{
    struct Case {
        const char *name;
        std::function<void(TfrmMain &)> setUp;
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"after the last row", [](TfrmMain &) {}, {IDNO, IDNO, IDNO}},
        {"cancelled", [](TfrmMain &) {}, {IDCANCEL}},
        {"card-number warning",
         [this](TfrmMain &w) {
             w.cbCardStyleB->setCurrentIndex(0);
             user.answerDialog([](QDialog &) { return int(QDialog::Accepted); });
         },
         {IDYES}},
        {"retry cancelled",
         [this](TfrmMain &) { ON_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).WillByDefault(Return(false)); },
         {IDYES, IDCANCEL}},
        // An action abandoned in the middle of the write (as a failed bridge would end it).
        {"abandoned while writing",
         [this](TfrmMain &) {
             ON_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).WillByDefault([](auto...) -> bool {
                 throw SilentAbort{};
             });
         },
         {IDYES}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        user.beeps.clear();
        moments.clear();
        TfrmMain &w = ready(U("A1\tE1\t张三\nB1\tE2\t李四\nC1\tE3\t王五\n").toUtf8());
        w.cbCardStyleB->setCurrentIndex(1);
        c.setUp(w);
        QWidget other;
        QWidget disabledBefore;
        disabledBefore.setEnabled(false);
        std::vector<bool> otherEnabled, closed;
        auto record = user.onBox;
        user.onBox = [&](const RecordedBox &b) {
            record(b);
            if (isQuestion(b)) {
                otherEnabled.push_back(other.isEnabled());
                // Nor can the window be closed under the run.
                closed.push_back(w.close());
            }
        };
        for (int a : c.answers)
            user.answer(a);
        run(w);

        ASSERT_FALSE(otherEnabled.empty());
        EXPECT_EQ(otherEnabled, std::vector<bool>(otherEnabled.size(), false));
        EXPECT_EQ(closed, std::vector<bool>(closed.size(), false));
        for (const Moment &m : moments) {
            if (isQuestion({QString(), m.text, 0, 0})) {
                EXPECT_FALSE(m.windowEnabled);
            }
        }
        EXPECT_TRUE(user.answers.empty());
        expectIdle(w);
        EXPECT_TRUE(other.isEnabled());
        EXPECT_FALSE(disabledBefore.isEnabled());
        ASSERT_FALSE(user.beeps.empty());
        EXPECT_EQ(user.beeps.back().milliseconds, 200u);
        window.reset();
    }
}

TEST_F(BatchRunTest, EmptyListFromTheMenuEndsAtOnce)
{
    // The null array means that no list file is written.
    TfrmMain &w = ready(QByteArray());
    // The button is disabled for an empty list, but the action can still be run, and that is the
    // way tried here.
    ASSERT_FALSE(w.btnStartWriteCard->isEnabled());
    // The run does start: it sets the time-out, finds no row to ask about, and closes with the
    // usual 200 ms beep.
    EXPECT_CALL(mock, SetPortRWCardTimeOut(kH, 10000));
    EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
    run(w);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(beepLengths(), std::vector<unsigned>({200}));
    expectIdle(w);
}
