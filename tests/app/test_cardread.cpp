// Reading a card back into the single-card box, and reading its serial number.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <cstring>

#include "platform/Errors.h"
#include "widgets/Hints.h"
#include "platform/TL_Consts.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::Return;

namespace {

// Decodes UTF-8 so that narrow texts, such as the message constants and the expected values in the
// case tables, compare as QString.
QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The session handle put into the window. Most expectations name it, so a device call made with
// another handle would not match them.
constexpr int32_t kH = 5;

// A hint form that doesn't exist counts as not shown; the pointer is tested first because dlgHints
// may be null.
bool hintShown()
{
    return dlgHints && dlgHints->isVisible();
}

// What the card in the reader holds.
struct Card {
    // The defaults make a plain style-0 card: money is in tenths, so 1234 shows as "123.4", and
    // style code 830 selects item 0. A negative groupPos means the mock leaves the caller's group
    // position as it was.
    std::string cardNo = "1234567", name = "ZHANG", overPwd = "123456";
    int32_t money = 1234, times = 7, r[5] = {1, 2, 3, 4, 5}, groupPos = -1, groupId = 0, style = 830;
};

} // namespace

// Runs the window's read action against a mocked device library. connected() gives the window a
// session by setting its fields directly, cardOnReader() scripts one answer, and read() triggers
// the action. The mock's lambda runs in the middle of the read, so a test can also look at the
// window while the card is awaited.
class CardReadTest : public WindowFixture {
  protected:
    TfrmMain &connected()
    {
        writeFile("Models.ini", "TL-310=310\n");
        TfrmMain &w = makeWindow();
        // Boxes raised while the window was being built are dropped, so the later checks count
        // only those of the action under test.
        user.boxes.clear();
        w.DeviceSession.Handle = kH;
        w.DeviceSession.Model = 310;
        w.DeviceSession.BlockCode = 2;
        w.cbCardStyle->setCurrentIndex(0);
        // Called directly because setCurrentIndex signals nothing when the index is already 0; the
        // style's field rules are thus applied either way.
        w.cbCardStyleChange();
        return w;
    }

    // ReadICCardEx hands out `card`; the group position it was given is kept in groupPosIn.
    void cardOnReader(const Card &card)
    {
        // WillOnce allows exactly one read, so every further read needs another cardOnReader()
        // call. The card is captured by value, which lets callers pass a temporary such as Card{}.
        EXPECT_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _))
            .WillOnce([this, card](int32_t, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times,
                                   int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos,
                                   int32_t *groupId, int32_t *style) {
                // Saved before the position can be overwritten below, since the same parameter
                // carries a value in and out.
                groupPosIn = *groupPos;
                std::strcpy(cardNo, card.cardNo.c_str());
                std::strcpy(name, card.name.c_str());
                std::strcpy(overPwd, card.overPwd.c_str());
                *money = card.money;
                *times = card.times;
                *r1 = card.r[0], *r2 = card.r[1], *r3 = card.r[2], *r4 = card.r[3], *r5 = card.r[4];
                if (card.groupPos >= 0)
                    *groupPos = card.groupPos;
                *groupId = card.groupId;
                *style = card.style;
                return true;
            });
    }

    void read(TfrmMain &w) { TfrmMain::Execute(w.actReadCardInfo); }

    // Starts at a value no test expects, so a read that never reached the mock can't pass for the
    // -1 sent when groups are off.
    int32_t groupPosIn = -99;
};

TEST_F(CardReadTest, FillsTheBoxAndKeepsTheCardValues)
{
    TfrmMain &w = connected();
    cardOnReader(Card{});
    read(w);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(w.meCardNo->text(), QStringLiteral("1234567"));
    EXPECT_EQ(w.meName->text(), QStringLiteral("ZHANG"));
    EXPECT_EQ(w.meMoney->text(), QStringLiteral("123.4"));
    EXPECT_EQ(w.edTimes->text(), QStringLiteral("7"));
    EXPECT_EQ(w.edOverPwd->text(), QStringLiteral("123456"));
    // The password must land in the window's buffer as well as in the visible field.
    EXPECT_EQ(std::string(w.OverPwdBuf.data()), "123456");
    EXPECT_EQ((std::vector<int32_t>{w.CardR1, w.CardR2, w.CardR3, w.CardR4, w.CardR5}),
              (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(groupPosIn, -1);
    // Asserted rather than expected, because the lines below index the first beep.
    ASSERT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(user.beeps[0].frequency, 2500u);
    EXPECT_EQ(user.beeps[0].milliseconds, 150u);
    EXPECT_FALSE(hintShown());
}

TEST_F(CardReadTest, FieldsAreEmptiedBeforeTheCardIsAwaited)
{
    TfrmMain &w = connected();
    // Filled beforehand, so that finding the fields empty proves that the read cleared them.
    for (QLineEdit *e : {w.meCardNo, w.meName, w.meMoney, w.edTimes, w.edOverPwd})
        e->setText(QStringLiteral("1"));
    // Both flags start false, so the checks after the read also fail if the mock is never called.
    bool emptyDuringRead = false, hintDuringRead = false;
    EXPECT_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillOnce([&](auto...) {
        emptyDuringRead = true;
        for (QLineEdit *e : {w.meCardNo, w.meName, w.meMoney, w.edTimes, w.edOverPwd})
            emptyDuringRead = emptyDuringRead && e->text().isEmpty();
        hintDuringRead = hintShown();
        return false;
    });
    read(w);
    EXPECT_TRUE(emptyDuringRead);
    EXPECT_TRUE(hintDuringRead);
    // No card: the fields stay empty, there is no message, the hint closes and the beep sounds.
    EXPECT_TRUE(w.meCardNo->text().isEmpty());
    EXPECT_TRUE(w.meMoney->text().isEmpty());
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_FALSE(hintShown());
    EXPECT_EQ(user.beeps.size(), 1u);
}

TEST_F(CardReadTest, MoneyAndStyleFromTheCard)
{
    // The start style mostly differs from the expected item, which shows that the card's code
    // switches it. For example, 830 read while item 1 is selected ends on item 0, and 1234 tenths
    // then show as "123.4", while a whole amount such as 1230 shows as "123" without a decimal.
    struct Case {
        int32_t tenths, style;
        int startStyle;
        const char *cardNo, *money, *shownCardNo;
        int item;
    } cases[] = {
        {1234, 830, 1, "1234567", "123.4", "1234567", 0},
        {1230, 690, 0, "77", "123", "77", 2},
        {0, 830, 0, "1", "0", "1", 0},
        {65535, 830, 0, "1", "6553.5", "1", 0},
        // A style-1 card shows money "0" whatever the card holds, and keeps a long number whole.
        {1234, 880, 0, "A0010020030040", "0", "A0010020030040", 1},
        // A style-0 card with a longer number shows its first 7 characters.
        {5, 830, 1, "123456789", "0.5", "1234567", 0},
        // A code no style uses keeps the current style, whose rules apply afresh.
        {5, 999, 2, "123456789", "0.5", "1234567", 2},
        {5, 999, 1, "123456789", "0", "123456789", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tenths << " " << c.style << " " << c.startStyle);
        TfrmMain &w = connected();
        w.cbCardStyle->setCurrentIndex(c.startStyle);
        w.cbCardStyleChange();
        Card card;
        card.money = c.tenths;
        card.style = c.style;
        card.cardNo = c.cardNo;
        cardOnReader(card);
        read(w);
        EXPECT_EQ(w.meMoney->text(), U(c.money));
        EXPECT_EQ(w.meCardNo->text(), U(c.shownCardNo));
        EXPECT_EQ(w.cbCardStyle->currentIndex(), c.item);
        // The batch box's style selection follows the card too, not just the single-card one.
        EXPECT_EQ(w.cbCardStyleB->currentIndex(), c.item);
        EXPECT_EQ(w.meMoney->isEnabled(), c.item != 1);
        // isHidden() reports the field's own state; isVisible() would also be false whenever a
        // parent window isn't shown.
        EXPECT_EQ(!w.edOverPwd->isHidden(), c.item == 2);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        // The window goes before the next case, so that connected() builds a fresh one with no
        // style or text left over.
        window.reset();
    }
}

TEST_F(CardReadTest, GroupIdByPosition)
{
    TfrmMain &w = connected();
    w.edGroupId->setText(QStringLiteral("old"));
    Card card;
    card.groupId = 42;
    cardOnReader(card);
    read(w);
    // Check box off: -1 goes in and the group id stays.
    EXPECT_EQ(groupPosIn, -1);
    EXPECT_EQ(w.edGroupId->text(), QStringLiteral("old"));

    w.cbGroupCheck->setChecked(true);
    w.cbGroupStation->setCurrentIndex(3);
    // The first expectation is used up by its single read, so the second read needs its own.
    cardOnReader(card);
    read(w);
    EXPECT_EQ(groupPosIn, 3);
    EXPECT_EQ(w.edGroupId->text(), QStringLiteral("42"));
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(CardReadTest, ManyToManyGroupBlock)
{
    // Block 2 lies in sector 0 and is refused without a group read, while block 6 in sector 1
    // reads its group from block 4. Adding 64 to the code keeps the outcome: 65 is 64 + 1 and is
    // refused, and 70 is 64 + 6 and reads 68, which is 64 + 4.
    struct Case {
        int32_t blockCode;
        bool readOk;
        const char *box, *groupId;
        int32_t groupCode; // -1: no group read
    } cases[] = {
        {2, true, sGroupSector0, "old", -1},
        {65, true, sGroupSector0, "old", -1},
        {6, true, nullptr, "G-01", 4},
        {70, false, sGroupReadFailed, "old", 68},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blockCode);
        TfrmMain &w = connected();
        w.DeviceSession.BlockCode = c.blockCode;
        w.cbGroupCheck->setChecked(true);
        // Item 16 selects the separate group read. The group id 0 from the main card read must
        // then not appear, so "old" stays unless that second read succeeds.
        w.cbGroupStation->setCurrentIndex(16);
        w.edGroupId->setText(QStringLiteral("old"));
        cardOnReader(Card{});
        if (c.groupCode >= 0) {
            EXPECT_CALL(mock, ReadCardManyGroupChecks(kH, _, 50, c.groupCode))
                .WillOnce([&](int32_t, char *text, int32_t, int32_t) {
                    // The text is filled in even when the call reports failure, so the 70 case
                    // shows that a failed read's buffer is ignored.
                    std::strcpy(text, "G-01");
                    return c.readOk;
                });
        } else {
            EXPECT_CALL(mock, ReadCardManyGroupChecks(_, _, _, _)).Times(0);
        }
        read(w);
        EXPECT_EQ(groupPosIn, 16);
        EXPECT_EQ(w.edGroupId->text(), U(c.groupId));
        if (c.box) {
            ASSERT_EQ(user.boxes.size(), 1u);
            EXPECT_EQ(user.boxes[0].text, U(c.box));
            // A refused sector 0 is an error; a group read that was tried and failed is only
            // reported as information.
            EXPECT_EQ(user.boxes[0].flags, c.groupCode < 0 ? MB_ICONERROR : MB_ICONINFORMATION);
        } else {
            EXPECT_TRUE(user.boxes.empty());
        }
        // The rest of the card is filled in all the same.
        EXPECT_EQ(w.meCardNo->text(), QStringLiteral("1234567"));
        EXPECT_EQ(user.beeps.size(), 1u);
        ::testing::Mock::VerifyAndClearExpectations(&mock);
        // Boxes and beeps pile up in the fixture across cases, and each case counts its own.
        user.boxes.clear();
        user.beeps.clear();
        window.reset();
    }
}

TEST_F(CardReadTest, ReadThenWriteSendsTheCardsOwnValuesBack)
{
    TfrmMain &w = connected();
    w.DeviceSession.Model = 310;
    Card card;
    // Values unlike the defaults in the first and last places would expose a swapped or reset
    // field in the write.
    card.r[0] = 91;
    card.r[4] = 95;
    card.overPwd = "2468";
    card.cardNo = "123456";
    cardOnReader(card);
    read(w);
    // R1-R5 stay as read unless the write's own pass reads others; the password goes back through
    // its field.
    ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault(Return(true));
    // The write makes its own read pass first. This one succeeds without touching its outputs, so
    // the values sent below can only come from the earlier read.
    EXPECT_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillOnce(Return(true));
    // Money makes the round trip through its field: 1234 tenths are shown as "123.4" and must go
    // back as 1234. Style item 0 likewise returns as 830.
    EXPECT_CALL(mock, WriteICCardEx(kH, ::testing::StrEq("123456"), ::testing::StrEq("ZHANG"), ::testing::StrEq("2468"),
                                    1234, 7, 91, 2, 3, 4, 95, _, _, 830, 0))
        .WillOnce(Return(true));
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(CardReadTest, SerialNumber)
{
    TfrmMain &w = connected();
    w.meCardNo->setText(QStringLiteral("1"));
    bool hintDuringRead = false, emptyDuringRead = false;
    EXPECT_CALL(mock, ReadICCardSerialNo(kH, _, 1)).WillOnce([&](int32_t, int64_t *serial, int32_t) {
        hintDuringRead = hintShown();
        emptyDuringRead = w.meCardNo->text().isEmpty();
        // The serial variable must come in as zero; it is checked before the answer overwrites it.
        EXPECT_EQ(*serial, 0);
        *serial = 305419896;
        return true;
    });
    RunGuarded([&] { w.btnICSerialNoClick(); });
    EXPECT_TRUE(hintDuringRead);
    EXPECT_TRUE(emptyDuringRead);
    // Set from code, the number is shown whole although style 0 types at most 7 characters.
    EXPECT_EQ(w.meCardNo->text(), QStringLiteral("305419896"));
    EXPECT_FALSE(hintShown());
    // Unlike the card read, fetching the serial number makes no sound.
    EXPECT_TRUE(user.beeps.empty());

    // Writing it under style 0 then meets the card-number limit.
    EXPECT_CALL(mock, ReadICCard(_, _, _, _, _, _)).Times(0);
    // Nine digits exceed the limit of 7, and the refusal must come before any device call, so
    // neither the read pass nor the write may happen.
    EXPECT_CALL(mock, WriteICCardEx(_, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).Times(0);
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_EQ(user.texts(), std::vector<QString>{U(sCardNoTooLarge)});

    // A failed read leaves the field empty, without a message.
    user.boxes.clear();
    // The field still holds the earlier serial number here, so an empty field afterwards shows
    // that the failed read cleared it.
    EXPECT_CALL(mock, ReadICCardSerialNo(kH, _, 1)).WillOnce(Return(false));
    RunGuarded([&] { w.btnICSerialNoClick(); });
    EXPECT_TRUE(w.meCardNo->text().isEmpty());
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_FALSE(hintShown());
    // The field types at most 7 characters again.
    EXPECT_EQ(w.meCardNo->maxLength(), 7);
}
