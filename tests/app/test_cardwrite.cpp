// Writing holder information: the write action's order, both device paths, the retry question,
// the group block, and the batch form of the per-card write.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "platform/Errors.h"
#include "widgets/Hints.h"
#include "platform/TL_Consts.h"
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

// The device handle: windows are connected with it and the device calls are expected to carry it.
// The model chooses the path: 300 writes with WriteAllICCard and 310 with WriteICCardEx, except in
// the batch form, where both use WriteAllICCard.
constexpr int32_t kH = 5;
constexpr int32_t kOlderModel = 300;
constexpr int32_t kNewerModel = 310;
// The key the session works with. Tests put kOtherKey into a key field to make a rewrite due.
const char *const kKey = "3A5C7E91B2D4";
const char *const kOtherKey = "111111111111";

bool hintShown()
{
    // dlgHints may be null, which counts as not shown.
    return dlgHints && dlgHints->isVisible();
}

// What one WriteICCardEx call carried.
struct ExWrite {
    // The strings are copies, because the checks run after write() has returned and the pointers
    // given to the mock need not outlive the call.
    std::string cardNo, name, overPwd;
    int32_t money, times, r[5], groupPos, groupId, style;
};

} // namespace

class CardWriteTest : public WindowFixture {
  protected:
    // Style 0 is applied through its handler, so tests start from style code 830 and a card number
    // limited to 7 characters.
    TfrmMain &connected(int32_t model)
    {
        TfrmMain &w = makeConnectedWindow(kH, model);
        w.cbCardStyle->setCurrentIndex(0);
        w.cbCardStyleChange();
        return w;
    }

    void write(TfrmMain &w) { TfrmMain::Execute(w.actWriteCardInfo); }

    // Every ReadICCard finds a card.
    void cardPresent() { ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault(Return(true)); }
};

TEST_F(CardWriteTest, OlderModelMakesOneWriteCallPerAttempt)
{
    TfrmMain &w = connected(kOlderModel);
    w.meCardNo->setText(QStringLiteral("123"));
    w.meName->setText(QStringLiteral("AB"));
    // 12.35 is 123.5 tenths and goes out as 124, while 12.25 in FieldChecksComeBeforeAnyDeviceCall
    // goes out as 122: a tie is rounded to the even tenth.
    w.meMoney->setText(QStringLiteral("12.35"));
    w.edTimes->setText(QStringLiteral("7"));
    // The group check is off: its fields do not reach the card.
    w.cbGroupStation->setCurrentIndex(3);
    w.edGroupId->setText(QStringLiteral("42"));

    EXPECT_CALL(mock, ReadICCard(_, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, ReadICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _)).Times(0);
    // With the group check off, the position goes as -1 and the id as 0, whatever the two fields
    // hold. The retry must send the same arguments, and a third call would fail the test.
    EXPECT_CALL(mock, WriteAllICCard(kH, StrEq("123"), StrEq("AB"), 124, 7, -1, 0, 830, 0))
        .WillOnce(Return(false))
        .WillOnce(Return(true));
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    EXPECT_CALL(mock, SetClockState(_, _)).Times(0);
    // Answers are used in the order queued, one per question. This one sends the write round again
    // after the first failure.
    user.answer(IDYES);
    write(w);

    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, U(sWriteRetry));
    EXPECT_EQ(user.boxes[0].flags, MB_YESNOCANCEL | MB_ICONERROR);
    ASSERT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(user.beeps[0].frequency, 2500u);
    EXPECT_EQ(user.beeps[0].milliseconds, 100u);
    EXPECT_FALSE(hintShown());
}

TEST_F(CardWriteTest, NoAndCancelEndTheWriteWithoutBeep)
{
    for (int answer : {IDNO, IDCANCEL}) {
        SCOPED_TRACE(answer);
        TfrmMain &w = connected(kOlderModel);
        // WillOnce also forbids a second attempt, so writing again after No or Cancel would fail
        // here.
        EXPECT_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillOnce(Return(false));
        user.answer(answer);
        write(w);
        EXPECT_EQ(user.texts(), std::vector<QString>{U(sWriteRetry)});
        EXPECT_TRUE(user.beeps.empty());
        EXPECT_FALSE(hintShown());
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        // The mock and the recorder live on through the loop, so each round clears them by hand
        // and drops its window before the next one is made.
        user.boxes.clear();
        window.reset();
    }
}

TEST_F(CardWriteTest, FieldChecksComeBeforeAnyDeviceCall)
{
    // tenths and sentTimes count only where error is null. 6553.5 becomes 65535 tenths, so one
    // case has both values at their upper limit in the same call.
    struct Case {
        const char *money, *times, *error;
        int32_t tenths, sentTimes;
    } cases[] = {
        {"-1", "0", sMoneyNegative, 0, 0},
        {"6553.6", "0", "卡金额最大不能超过 6553.5 元", 0, 0},
        {"abc", "0", "“abc”不是有效的浮点数值。", 0, 0},
        // Times above the limit are refused even when the field was not left.
        {"1", "65536", "充值次数必须小于等于 65535", 0, 0},
        {"6553.5", "65535", nullptr, 65535, 65535},
        // An emptied times field goes as 0 when the field was not left.
        {"12.25", "", nullptr, 122, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.money);
        TfrmMain &w = connected(kOlderModel);
        // A valid number, so that nothing but money or times can stop the write.
        w.meCardNo->setText(QStringLiteral("1"));
        w.meMoney->setText(U(c.money));
        w.edTimes->setText(U(c.times));
        if (c.error) {
            EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
        } else {
            EXPECT_CALL(mock, WriteAllICCard(kH, _, _, c.tenths, c.sentTimes, _, _, _, _)).WillOnce(Return(true));
        }
        // These checks run before the hint is put up, unlike the card number check, which runs
        // under it.
        user.onBox = [](const RecordedBox &) { EXPECT_FALSE(hintShown()); };
        write(w);
        if (c.error) {
            EXPECT_EQ(user.texts(), std::vector<QString>{U(c.error)});
            EXPECT_TRUE(user.beeps.empty());
        } else {
            EXPECT_TRUE(user.boxes.empty());
        }
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        user.boxes.clear();
        user.beeps.clear();
        window.reset();
    }
}

TEST_F(CardWriteTest, CardNumberRulePerStyle)
{
    // sent is the text the device gets, null where a warning is due, and code is the style code
    // that goes with it. Styles 0 and 2 refuse text that is not a number. For style 0 the last
    // number accepted is 1048575, and blank text becomes "00000". Style 1 passes letters, and even
    // an empty number, unchanged.
    struct Case {
        int style;
        const char *cardNo, *warning, *sent;
        int32_t code;
    } cases[] = {
        {0, "", nullptr, "00000", 830},
        {0, "   ", nullptr, "00000", 830},
        {0, "1048575", nullptr, "1048575", 830},
        {0, "-5", nullptr, "-5", 830},
        {0, "1048576", sCardNoTooLarge, nullptr, 0},
        {0, "12a", sCardNoNotNumber, nullptr, 0},
        {2, "77", nullptr, "77", 690},
        {2, "A001", sCardNoNotNumber, nullptr, 0},
        {1, "A001", nullptr, "A001", 880},
        {1, "", nullptr, "", 880},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cardNo) + " style " + std::to_string(c.style));
        TfrmMain &w = connected(kOlderModel);
        w.cbCardStyle->setCurrentIndex(c.style);
        w.cbCardStyleChange();
        w.meCardNo->setText(U(c.cardNo));
        if (c.warning) {
            EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
            user.onBox = [](const RecordedBox &) { EXPECT_TRUE(hintShown()); };
        } else {
            EXPECT_CALL(mock, WriteAllICCard(kH, StrEq(c.sent), _, _, _, _, _, c.code, 0)).WillOnce(Return(true));
        }
        write(w);
        if (c.warning) {
            ASSERT_EQ(user.boxes.size(), 1u);
            EXPECT_EQ(user.boxes[0].text, U(c.warning));
            // The flags hold no question buttons: a bad number ends the write without offering a
            // retry.
            EXPECT_EQ(user.boxes[0].flags, MB_ICONWARNING);
            EXPECT_TRUE(user.beeps.empty());
        } else {
            EXPECT_TRUE(user.boxes.empty());
            // The field is brought in line with what was sent, so blank input leaves "00000" on
            // screen.
            EXPECT_EQ(w.meCardNo->text(), U(c.sent));
        }
        EXPECT_FALSE(hintShown());
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        // The callback set for a warning would otherwise stay in force and judge the next round's
        // boxes too.
        user.onBox = nullptr;
        user.boxes.clear();
        user.beeps.clear();
        window.reset();
    }
}

TEST_F(CardWriteTest, KeyQuestionComesFirstAndNoLeavesTheCardAlone)
{
    TfrmMain &w = connected(kOlderModel);
    // A key field that differs from the key in use raises the question. The bad card number set
    // next probes the order: after No, its warning must not appear.
    w.edICCardPwdB->setText(QString::fromLatin1(kOtherKey));
    w.meCardNo->setText(QStringLiteral("12a"));
    EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    user.onBox = [](const RecordedBox &) { EXPECT_FALSE(hintShown()); };
    user.answer(IDNO);
    write(w);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, U(sConfirmKeyRewrite));
    EXPECT_EQ(user.boxes[0].flags, MB_YESNO | MB_ICONWARNING);

    // Yes: only now the hint shows and the card number is judged.
    user.boxes.clear();
    user.answer(IDYES);
    std::vector<bool> hintAtBox;
    user.onBox = [&](const RecordedBox &) { hintAtBox.push_back(hintShown()); };
    // The fields still hold the same values after No, so this write asks the key question again,
    // and Yes lets it go on to the card number. hintAtBox gets one entry per box.
    write(w);
    EXPECT_EQ(user.texts(), (std::vector<QString>{U(sConfirmKeyRewrite), U(sCardNoNotNumber)}));
    EXPECT_EQ(hintAtBox, (std::vector<bool>{false, true}));
    EXPECT_FALSE(hintShown());
}

// New keys that cannot become a sector trailer are refused at their field before the question and
// before the issuer hears anything; on both paths the card keeps what it held.
TEST_F(CardWriteTest, KeysThatAreNotKeyTextsTouchNoCard)
{
    struct Case {
        const char *keyA, *keyB;
        const char *error;
    } cases[] = {
        {"3A5C7E91B2D", kKey, sCheckKeyANotKeyText}, // eleven digits
        {kKey, "3A5C7E91B2DG", sCheckKeyBNotKeyText},
        {"", "", sCheckKeyANotKeyText},
        {"3A5C7E91B2D4", "3a5c 7e91b2d", sCheckKeyBNotKeyText},
    };
    for (int32_t model : {kOlderModel, kNewerModel}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << model << " " << c.keyA << "/" << c.keyB);
            ::testing::StrictMock<MockDeviceLibrary> strict;
            TfrmMain &w = makeConnectedWindow(kH, model, &strict);
            w.meCardNo->setText(QStringLiteral("1"));
            w.edICCardPwdA->setText(U(c.keyA));
            w.edICCardPwdB->setText(U(c.keyB));
            write(w);
            EXPECT_EQ(user.texts(), std::vector<QString>{U(c.error)});
            EXPECT_TRUE(user.beeps.empty());
            user.boxes.clear();
            window.reset();
        }
    }
}

TEST_F(CardWriteTest, OlderModelRewritesTheKeysAndCountsTheTrailer)
{
    for (bool trailerOk : {true, false}) {
        SCOPED_TRACE(trailerOk);
        TfrmMain &w = connected(kOlderModel);
        w.edICCardPwdB->setText(QString::fromLatin1(kOtherKey));
        {
            InSequence order;
            EXPECT_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillOnce(Return(true));
            // Sector 0 block 2 with key A: the trailer is block 3.
            EXPECT_CALL(mock, WriteICCardPassWord(kH, StrEq("3A5C7E91B2D4FF078069111111111111"), 3))
                .WillOnce(Return(trailerOk));
        }
        user.answer(IDYES);
        if (!trailerOk)
            user.answer(IDNO);
        write(w);
        if (trailerOk) {
            EXPECT_EQ(user.texts(), std::vector<QString>{U(sConfirmKeyRewrite)});
            EXPECT_EQ(user.beeps.size(), 1u);
        } else {
            EXPECT_EQ(user.texts(), (std::vector<QString>{U(sConfirmKeyRewrite), U(sWriteRetry)}));
            EXPECT_TRUE(user.beeps.empty());
        }
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        user.boxes.clear();
        user.beeps.clear();
        window.reset();
    }
}

TEST_F(CardWriteTest, NewerModelWritesBackTheValuesOfTheSamePass)
{
    TfrmMain &w = connected(kNewerModel);
    w.cbCardStyle->setCurrentIndex(2);
    w.cbCardStyleChange();
    w.meCardNo->setText(QStringLiteral("88"));
    w.meName->setText(QStringLiteral("LI"));
    w.meMoney->setText(QStringLiteral("1.5"));
    w.edTimes->setText(QStringLiteral("3"));
    w.edOverPwd->setText(QStringLiteral("123456"));
    w.cbGroupCheck->setChecked(true);
    w.cbGroupStation->setCurrentIndex(3);
    w.edGroupId->setText(QStringLiteral("42"));
    cardPresent();

    // Holds the group position the window passes in, before the fake overwrites it. Both passes
    // must start from the list's 3, not from the 19 that the first read returned.
    std::vector<int32_t> groupPosIn;
    int pass = 0;
    EXPECT_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _))
        .Times(2)
        .WillRepeatedly([&](int32_t, char *, char *, char *overPwd, int32_t *, int32_t *, int32_t *r1, int32_t *r2,
                            int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos, int32_t *groupId,
                            int32_t *style) {
            groupPosIn.push_back(*groupPos);
            // Each pass returns different values, 11 to 15 and 19 the first time, 21 to 25 and 29
            // the second, so a write that used values left from the earlier pass would show up.
            const int base = ++pass * 10;
            std::strcpy(overPwd, "999");
            *r1 = base + 1, *r2 = base + 2, *r3 = base + 3, *r4 = base + 4, *r5 = base + 5;
            *groupPos = base + 9;
            *groupId = 7;
            *style = 830;
            return true;
        });
    std::vector<ExWrite> writes;
    EXPECT_CALL(mock, WriteICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _, 0))
        .Times(2)
        .WillRepeatedly([&](int32_t, const char *cardNo, const char *name, const char *overPwd, int32_t money,
                            int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t groupPos,
                            int32_t groupId, int32_t style, int32_t) {
            writes.push_back({cardNo, name, overPwd, money, times, {r1, r2, r3, r4, r5}, groupPos, groupId, style});
            // The failed first pass raises no box: within the wait this path tries again by
            // itself, and it reads the card anew before it writes.
            return writes.size() == 2; // the first pass fails, the second succeeds
        });
    EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, WriteCardManyGroupChecks(_, _, _)).Times(0);
    // The clock call goes with success: one for the two passes here, and none in the tests where
    // the write ends in failure.
    EXPECT_CALL(mock, SetClockState(kH, 2)).Times(1);
    write(w);

    EXPECT_TRUE(user.boxes.empty());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(groupPosIn, (std::vector<int32_t>{3, 3}));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Each write mixes two sources. r1 to r5 and the group position come from the card, while
        // the overdraft password, group id and style come from the window, so the card's 999, 7
        // and 830 must not be written back.
        const ExWrite &x = writes[size_t(i)];
        const int base = (i + 1) * 10;
        EXPECT_EQ(x.cardNo, "88");
        EXPECT_EQ(x.name, "LI");
        EXPECT_EQ(x.overPwd, "123456"); // the field's, not the card's
        EXPECT_EQ(x.money, 15);
        EXPECT_EQ(x.times, 3);
        EXPECT_EQ(std::vector<int32_t>(x.r, x.r + 5),
                  (std::vector<int32_t>{base + 1, base + 2, base + 3, base + 4, base + 5}));
        EXPECT_EQ(x.groupPos, base + 9);
        EXPECT_EQ(x.groupId, 42);
        EXPECT_EQ(x.style, 690);
    }
    // The window keeps the values of the last pass, here 20 + 1 and 20 + 5.
    EXPECT_EQ(w.CardR1, 21);
    EXPECT_EQ(w.CardR5, 25);
    ASSERT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(user.beeps[0].milliseconds, 100u);
}

TEST_F(CardWriteTest, NewerModelWaitsTenSecondsForACardEachAttempt)
{
    TfrmMain &w = connected(kNewerModel);
    int reads = 0;
    EXPECT_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillRepeatedly([&](auto...) {
        ++reads;
        return false; // no card: the style code stays 0
    });
    EXPECT_CALL(mock, ReadICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, WriteICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, SetClockState(_, _)).Times(0);
    std::vector<uint32_t> at;
    user.onBox = [&](const RecordedBox &) { at.push_back(user.now); };
    user.answer(IDYES);
    user.answer(IDNO);
    const uint32_t start = user.now;
    write(w);

    EXPECT_EQ(user.texts(), (std::vector<QString>{U(sWriteRetry), U(sWriteRetry)}));
    ASSERT_EQ(at.size(), 2u);
    for (uint32_t waited : {at[0] - start, at[1] - at[0]}) {
        EXPECT_GT(waited, 10000u);
        EXPECT_LE(waited, 10000u + user.msPerPump);
    }
    // Messages are pumped on every pass; every pass but the first of each attempt sleeps on them
    // for a moment instead of spinning.
    EXPECT_EQ(user.pumps, reads);
    EXPECT_EQ(user.waits, std::vector<uint32_t>(size_t(reads - 2), 20u));
    EXPECT_TRUE(user.beeps.empty());
}

TEST_F(CardWriteTest, NewerModelWaitSurvivesTheTickCountWrapping)
{
    TfrmMain &w = connected(kNewerModel);
    // The clock wraps about three seconds into the wait. Unsigned subtraction still gives the
    // elapsed time: 10001 ms after the start the clock reads 7000, and 7000 minus the start is
    // 10001 modulo 2^32.
    user.now = 0xFFFFFFFFu - 3000;
    user.answer(IDNO);
    std::vector<uint32_t> at;
    user.onBox = [&](const RecordedBox &) { at.push_back(user.now); };
    const uint32_t start = user.now;
    write(w);
    ASSERT_EQ(at.size(), 1u);
    // The cast keeps the difference in 32 bits, so it wraps as the clock does.
    EXPECT_GT(static_cast<uint32_t>(at[0] - start), 10000u);
    EXPECT_LE(static_cast<uint32_t>(at[0] - start), 10000u + user.msPerPump);
}

TEST_F(CardWriteTest, NewerModelTakesAStyleCodeAsACardPresent)
{
    TfrmMain &w = connected(kNewerModel);
    EXPECT_CALL(mock, ReadICCard(kH, _, _, _, _, _))
        .WillRepeatedly([](int32_t, char *, char *, int32_t *, int32_t *, int32_t *style) {
            *style = 880;
            // The call reports failure, yet the non-zero style code it left behind is enough for
            // the pass to go on to ReadICCardEx and the write.
            return false;
        });
    EXPECT_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillOnce(Return(true));
    EXPECT_CALL(mock, WriteICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillOnce(Return(true));
    write(w);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(user.beeps.size(), 1u);
}

TEST_F(CardWriteTest, NewerModelCountsAFailedKeyRewriteAsAFailedWrite)
{
    TfrmMain &w = connected(kNewerModel);
    w.edICCardPwdB->setText(QString::fromLatin1(kOtherKey));
    cardPresent();
    ON_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
    ON_CALL(mock, WriteICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
    EXPECT_CALL(mock, WriteICCardPassWord(kH, StrEq("3A5C7E91B2D4FF078069111111111111"), 3))
        .WillRepeatedly(Return(false));
    EXPECT_CALL(mock, SetClockState(_, _)).Times(0);
    user.answer(IDYES);
    user.answer(IDNO);
    write(w);
    EXPECT_EQ(user.texts(), (std::vector<QString>{U(sConfirmKeyRewrite), U(sWriteRetry)}));
    EXPECT_TRUE(user.beeps.empty());
}

TEST_F(CardWriteTest, NewerModelChecksTheNewKeyWhenTheClockModeWasUnread)
{
    for (bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        TfrmMain &w = connected(kNewerModel);
        // With this flag set, a key rewrite is followed by a check: the device is switched to the
        // new key, the card is read, and the device is switched back.
        w.DeviceSession.ModeReadFailed = true;
        w.edICCardPwdA->setText(QString::fromLatin1(kOtherKey));
        ON_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
        ON_CALL(mock, WriteICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
        ON_CALL(mock, WriteICCardPassWord(kH, _, _)).WillByDefault(Return(true));
        // The lambda below refers to this round's counter, so the default has to be set again in
        // each round; the former one refers to a variable that is gone.
        int reads = 0;
        // The first read finds the card, the second is the check under the new key; afterwards the
        // card no longer opens with the device password.
        ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault([&](auto...) {
            ++reads;
            return reads == 1 || (reads == 2 && opens);
        });
        {
            InSequence order;
            // The second call puts the old key back. It is required in both rounds, whether or not
            // the card opened under the new key.
            EXPECT_CALL(mock, SetSecurityCode(kH, StrEq(kKey), StrEq(kOtherKey))).WillOnce(Return(true));
            EXPECT_CALL(mock, SetSecurityCode(kH, StrEq(kOtherKey), StrEq(kKey))).WillOnce(Return(true));
        }
        user.answer(IDYES);
        if (!opens)
            user.answer(IDNO);
        write(w);
        if (opens) {
            EXPECT_EQ(reads, 2);
            EXPECT_EQ(user.beeps.size(), 1u);
        } else {
            // The key question was the first box, so the retry question is looked for at the end.
            EXPECT_EQ(user.texts().back(), U(sWriteRetry));
            EXPECT_TRUE(user.beeps.empty());
        }
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        user.boxes.clear();
        user.beeps.clear();
        window.reset();
    }
}

TEST_F(CardWriteTest, ManyToManyGroupBlockAfterTheCardData)
{
    struct Case {
        int32_t blockCode;
        bool groupOk;
        const char *box;
        int32_t groupCode; // -1: no group write
        const char *groupText = "G-01";
    } cases[] = {
        {2, true, sGroupSector0, -1},
        {66, true, sGroupSector0, -1}, // key B, still sector 0
        {6, true, nullptr, 4},
        {70, false, sGroupWriteFailed, 68},
        // A text that is a number is still not sent as the id.
        {6, true, nullptr, 4, "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.blockCode) + " " + c.groupText);
        TfrmMain &w = connected(kOlderModel);
        w.DeviceSession.BlockCode = c.blockCode;
        w.cbGroupCheck->setChecked(true);
        w.cbGroupStation->setCurrentIndex(16);
        w.edGroupId->setText(QString::fromLatin1(c.groupText));
        {
            InSequence order;
            // Position 16 sends no group id with the card data.
            EXPECT_CALL(mock, WriteAllICCard(kH, _, _, _, _, 16, 0, _, _)).WillOnce(Return(true));
            if (c.groupCode >= 0) {
                EXPECT_CALL(mock, WriteCardManyGroupChecks(kH, StrEq(c.groupText), c.groupCode))
                    .WillOnce(Return(c.groupOk));
            } else {
                EXPECT_CALL(mock, WriteCardManyGroupChecks(_, _, _)).Times(0);
            }
        }
        size_t beepsAtBox = 99;
        user.onBox = [&](const RecordedBox &) { beepsAtBox = user.beeps.size(); };
        write(w);
        if (c.box) {
            ASSERT_EQ(user.boxes.size(), 1u);
            EXPECT_EQ(user.boxes[0].text, U(c.box));
            EXPECT_EQ(user.boxes[0].flags, c.groupCode < 0 ? MB_ICONERROR : MB_ICONINFORMATION);
            EXPECT_EQ(beepsAtBox, 0u);
        } else {
            EXPECT_TRUE(user.boxes.empty());
        }
        // The card counts as written either way.
        EXPECT_EQ(user.beeps.size(), 1u);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        user.onBox = nullptr;
        user.boxes.clear();
        user.beeps.clear();
        window.reset();
    }
}

TEST_F(CardWriteTest, NotConnectedTouchesNothing)
{
    writeFile("Models.ini", "TL-310=310\n");
    TfrmMain &w = makeWindow();
    user.boxes.clear();
    EXPECT_CALL(mock, WriteAllICCard(_, _, _, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, ReadICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, ReadICCardSerialNo(_, _, _)).Times(0);
    // A negative amount would raise its own box if the field checks ran first, so the connect
    // message proves that the connection is tested before them.
    w.meMoney->setText(QStringLiteral("-1"));
    write(w);
    TfrmMain::Execute(w.actReadCardInfo);
    RunGuarded([&] { w.btnICSerialNoClick(); });
    // One box for each of the three operations: write, read and serial number.
    EXPECT_EQ(user.texts(), std::vector<QString>(3, U(sConnectFirst)));
    EXPECT_TRUE(user.beeps.empty());
}

// ---- The batch form of the per-card write

class BatchCardWriteTest : public CardWriteTest {
  protected:
    // The batch form takes its group from edBatGroup and its limit from BatchTimeOut, here 3
    // seconds where the single write waits ten. Block code 6 lies in sector 1, so there is a group
    // block to write.
    TfrmMain &batchWindow(int32_t model)
    {
        TfrmMain &w = connected(model);
        w.DeviceSession.BlockCode = 6; // group block 4
        w.edBatGroup->setText(QStringLiteral("12"));
        w.BatchTimeOut = 3000;
        return w;
    }

    static void batchKeys(TfrmMain &w)
    {
        // The batch has key fields and a target block of its own. Block code 7 is 1 * 4 + 3, the
        // trailer of the sector that block code 6 belongs to.
        w.edBCardPwdA->setText(QString::fromLatin1(kOtherKey));
        w.edBCardPwdB->setText(QStringLiteral("222222222222"));
        w.BatchKeyRewrite = true;
        w.BatchKeyBlockCode = 7;
    }

    // Group position -1 and id 0 are passed in, so a different id in a device call must have come
    // from edBatGroup. The result tells whether the card counts as written.
    bool writeBatch(TfrmMain &w) { return w.WriteBatchCardData("1001", "NAME", 0, 0, -1, 0, 830); }
};

TEST_F(BatchCardWriteTest, OlderModelWritesDataGroupAndBatchKeys)
{
    // Once the data is written, the group result does not change the outcome: without a rewrite
    // the card is a success, with one the trailer alone decides.
    struct Case {
        bool rewrite, groupOk, trailerOk, result;
    } cases[] = {
        {false, true, false, true},  {false, false, false, true}, // a failed group block still counts as written
        {true, true, true, true},    {true, true, false, false},
        {true, false, true, true}, // the keys are rewritten although the group block failed
        {true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rewrite << c.groupOk << c.trailerOk);
        TfrmMain &w = batchWindow(kOlderModel);
        if (c.rewrite)
            batchKeys(w);
        {
            InSequence order;
            EXPECT_CALL(mock, WriteAllICCard(kH, StrEq("1001"), StrEq("NAME"), 0, 0, -1, 0, 830, 0))
                .WillOnce(Return(true));
            // The group position is -1 in this call, and the group block is still written, from
            // edBatGroup.
            EXPECT_CALL(mock, WriteCardManyGroupChecks(kH, StrEq("12"), 4)).WillOnce(Return(c.groupOk));
            if (c.rewrite) {
                // Both keys come from the batch fields, A before FF078069 and B after it, and the
                // target is BatchKeyBlockCode.
                EXPECT_CALL(mock, WriteICCardPassWord(kH, StrEq("111111111111FF078069222222222222"), 7))
                    .WillOnce(Return(c.trailerOk));
            } else {
                EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
            }
        }
        // This path writes without looking for a card first.
        EXPECT_CALL(mock, ReadICCard(_, _, _, _, _, _)).Times(0);
        EXPECT_EQ(writeBatch(w), c.result);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        window.reset();
    }
}

TEST_F(BatchCardWriteTest, OlderModelFailedDataWriteStopsThere)
{
    TfrmMain &w = batchWindow(kOlderModel);
    batchKeys(w);
    // A single failed call ends the write: there is no second try, and neither the group block nor
    // the keys are touched.
    EXPECT_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillOnce(Return(false));
    EXPECT_CALL(mock, WriteCardManyGroupChecks(_, _, _)).Times(0);
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    EXPECT_FALSE(writeBatch(w));
}

TEST_F(BatchCardWriteTest, NewerModelWritesWithTheBatchGroupId)
{
    TfrmMain &w = batchWindow(kNewerModel);
    cardPresent();
    EXPECT_CALL(mock, ReadICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(mock, WriteICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).Times(0);
    {
        InSequence order;
        // The group id goes out as 12 in place of the 0 passed in, which the older path sends
        // unchanged. The failure leads to another pass, and the group block follows the successful
        // write only.
        EXPECT_CALL(mock, WriteAllICCard(kH, StrEq("1001"), StrEq("NAME"), 0, 0, -1, 12, 830, 0))
            .WillOnce(Return(false))
            .WillOnce(Return(true));
        EXPECT_CALL(mock, WriteCardManyGroupChecks(kH, StrEq("12"), 4)).WillOnce(Return(true));
    }
    EXPECT_TRUE(writeBatch(w));
    // Messages are pumped once per pass, and there were two passes.
    EXPECT_EQ(user.pumps, 2);
}

TEST_F(BatchCardWriteTest, NewerModelTimeOutAndItsResult)
{
    struct Case {
        bool card, dataOk, groupOk, rewrite, trailerOk, result;
    } cases[] = {
        {false, false, false, false, false, false}, // no card at all
        {true, false, false, false, false, false},  // data write keeps failing
        {true, true, false, false, false, true},    // only the group block keeps failing
        {true, true, false, true, true, false},     // ... and the requested keys were never reached
        {true, true, true, true, false, false},     // the key rewrite keeps failing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.card << c.dataOk << c.groupOk << c.rewrite << c.trailerOk);
        TfrmMain &w = batchWindow(kNewerModel);
        if (c.rewrite)
            batchKeys(w);
        if (c.card)
            cardPresent();
        ON_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillByDefault(Return(c.dataOk));
        ON_CALL(mock, WriteCardManyGroupChecks(kH, _, _)).WillByDefault(Return(c.groupOk));
        ON_CALL(mock, WriteICCardPassWord(kH, _, _)).WillByDefault(Return(c.trailerOk));
        const uint32_t start = user.now;
        EXPECT_EQ(writeBatch(w), c.result);
        EXPECT_GT(user.now - start, 3000u);
        EXPECT_LE(user.now - start, 3000u + user.msPerPump);
        // Every look after the first sleeps on the window's messages: the wait does not spin.
        EXPECT_EQ(user.waits, std::vector<uint32_t>(size_t(user.pumps - 1), 20u));
        window.reset();
        user.pumps = 0;
        user.waits.clear();
    }
}

TEST_F(BatchCardWriteTest, NewerModelKeyCheckUsesTheBatchKeyAndEndsTheWait)
{
    for (bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        TfrmMain &w = batchWindow(kNewerModel);
        batchKeys(w);
        w.DeviceSession.ModeReadFailed = true;
        int reads = 0;
        ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault([&](auto...) {
            ++reads;
            // The first read finds the card; the second is the check under the new key.
            return reads == 1 || opens;
        });
        ON_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
        ON_CALL(mock, WriteCardManyGroupChecks(kH, _, _)).WillByDefault(Return(true));
        EXPECT_CALL(mock, WriteICCardPassWord(kH, StrEq("111111111111FF078069222222222222"), 7)).WillOnce(Return(true));
        {
            InSequence order;
            // The check opens the card with key A of the batch fields, and the session's key is
            // put back even if it fails.
            EXPECT_CALL(mock, SetSecurityCode(kH, StrEq(kKey), StrEq(kOtherKey))).WillOnce(Return(true));
            EXPECT_CALL(mock, SetSecurityCode(kH, StrEq(kOtherKey), StrEq(kKey))).WillOnce(Return(true));
        }
        // A failed check gives false at once: both rounds stop at two reads, whereas a failing
        // device write is repeated until the time limit.
        EXPECT_EQ(writeBatch(w), opens);
        EXPECT_EQ(reads, 2);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        window.reset();
    }
}
