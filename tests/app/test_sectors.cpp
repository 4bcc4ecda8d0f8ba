// The sector page and the sector choice of the card-issuing page, driven through the real
// window on the mock library.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <array>
#include <stdexcept>

#include "platform/Errors.h"
#include "platform/TL_Consts.h"
#include "widgets/UpDown.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

namespace {

// A non-zero handle placed in the session makes the window count as connected; the tests for the
// disconnected state set it to 0.
constexpr int32_t kHandle = 5;
const QString kKeyA = QStringLiteral("A0A1A2A3A4A5");
const QString kKeyB = QStringLiteral("B0B1B2B3B4B5");

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

using Block = std::array<uint8_t, 16>;

// One recorded block write. The bytes are copied, so the checks made after the action do not
// depend on the caller's buffer.
struct Write {
    int32_t code;
    Block data;
};

class SectorsTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        // The base set-up comes first, and the model list must exist before the window is made.
        // Boxes from start-up are dropped so that each test counts only its own, and the handle is
        // set directly, without a connect action.
        WindowFixture::SetUp();
        writeFile("Models.ini", "A=310\n");
        w = &makeWindow();
        user.boxes.clear();
        w->DeviceSession.Handle = kHandle;
    }

    // Every block write lands in `writes`; `result` decides each answer.
    void recordWrites(std::function<bool(int32_t code)> result = [](int32_t) { return true; })
    {
        // This sets only the default answer for calls with kHandle. The callable is captured by
        // value, since the mock keeps the action long after this function has returned.
        ON_CALL(mock, WriteCardMessage(kHandle, _, _))
            .WillByDefault(Invoke([this, result](int32_t, const uint8_t *data, int32_t code) {
                Write rec{code, {}};
                std::copy(data, data + 16, rec.data.begin());
                // The write is stored before the answer is worked out, so a refused or throwing
                // call still appears in the list. The tests that count attempts rely on this.
                writes.push_back(rec);
                return result(code);
            }));
    }

    void recordTrailers(bool result = true)
    {
        ON_CALL(mock, WriteICCardPassWord(kHandle, _, _))
            .WillByDefault(Invoke([this, result](int32_t, const char *text, int32_t code) {
                // The key text is copied into a string of its own and stored with its code,
                // whatever answer follows.
                trailers.emplace_back(std::string(text), code);
                return result;
            }));
    }

    std::vector<int32_t> writtenCodes() const
    {
        std::vector<int32_t> codes;
        // Codes come out in call order with repeats kept, so three attempts at block 20 show as
        // 20, 20, 20.
        for (const Write &wr : writes)
            codes.push_back(wr.code);
        return codes;
    }

    // Calls a handler inside RunGuarded, so that an exception it throws ends as a message box the
    // test can inspect instead of leaving the test.
    void run(void (TfrmMain::*handler)())
    {
        RunGuarded([&] { (w->*handler)(); });
    }

    void setKeys(const QString &a, const QString &b)
    {
        w->edICCardPwdA->setText(a);
        w->edICCardPwdB->setText(b);
    }

    // The progress bar as the operator sees it between actions.
    void expectProgressIdle()
    {
        // isHidden() tells whether the bar itself was hidden; isVisible() would also be false
        // whenever the window around it is not shown.
        EXPECT_TRUE(w->PB->isHidden());
        EXPECT_EQ(w->PB->value(), 0);
    }

    TfrmMain *w = nullptr;
    std::vector<Write> writes;
    std::vector<std::pair<std::string, int32_t>> trailers;
};

// ---- Sector choice of the card-issuing page

TEST_F(SectorsTest, CardTypeFillsTheListAndSelectsItsDefault)
{
    // Sixteen sectors with three data blocks each make 48, less block 0 of sector 0, which is not
    // offered. Item i therefore stands for n = i + 1, with sector n / 3 and block n % 3: item 46
    // gives 47, so sector 15, block 2.
    ASSERT_EQ(w->cbSector->count(), 47);
    EXPECT_EQ(w->cbSector->itemText(0), U("第 0 扇区, 第 1 块"));
    EXPECT_EQ(w->cbSector->itemText(2), U("第 1 扇区, 第 0 块"));
    EXPECT_EQ(w->cbSector->itemText(46), U("第 15 扇区, 第 2 块"));
    EXPECT_EQ(w->cbSector->currentIndex(), 1);
    // The code is sector * 4 + block, so the default item, sector 0 block 2, gives 2.
    EXPECT_EQ(w->GetBlockCode(), 2);

    w->cbCardType->setCurrentIndex(1);
    w->cbCardTypeChange();
    ASSERT_EQ(w->cbSector->count(), 2);
    EXPECT_EQ(w->cbSector->itemText(0), U("数据区 2,3,A,B 页"));
    EXPECT_EQ(w->cbSector->itemText(1), U("数值区4, 5 页"));
    EXPECT_EQ(w->cbSector->currentIndex(), 0);
    w->cbPassword->setCurrentIndex(1);
    // The second key choice adds 64 to the code: the first item of this card type stands for 2 and
    // gives 66, the second stands for 4 and gives 68.
    EXPECT_EQ(w->GetBlockCode(), 66);
    w->cbSector->setCurrentIndex(1);
    EXPECT_EQ(w->GetBlockCode(), 68);

    w->cbCardType->setCurrentIndex(0);
    w->cbCardTypeChange();
    EXPECT_EQ(w->cbSector->count(), 47);
    EXPECT_EQ(w->cbSector->currentIndex(), 1);
    // The key choice survives the change of card type, so the default block 2 now comes back as 2
    // + 64.
    EXPECT_EQ(w->GetBlockCode(), 66);
}

TEST_F(SectorsTest, RestoringFromBlockCodeSetsListAndKeyButNotTheSession)
{
    // The reverse of GetBlockCode: 64 and above selects the second key, and the rest selects the
    // item. Code 66 is 64 + 2, so item 1 with key 1. Codes 0 and 63 have no item in the list,
    // which leaves it without a selection.
    struct {
        int32_t code;
        int item, key;
    } cases[] = {{2, 1, 0}, {66, 1, 1}, {4, 2, 0}, {0, -1, 0}, {63, -1, 0}, {7, 5, 0}, {127, -1, 1}};
    for (const auto &c : cases) {
        // Neither 10 nor 9 is a value that a case expects from the call, so a restore that leaves
        // the list alone, or one that touches the session, is caught.
        w->cbSector->setCurrentIndex(10);
        w->DeviceSession.BlockCode = 9;
        w->RestoreBlockSelection(c.code);
        EXPECT_EQ(w->cbSector->currentIndex(), c.item) << c.code;
        EXPECT_EQ(w->cbPassword->currentIndex(), c.key) << c.code;
        EXPECT_EQ(w->DeviceSession.BlockCode, 9);
    }
}

TEST_F(SectorsTest, LeavingTheListAppliesTheSelection)
{
    w->cbSector->setCurrentIndex(9); // sector 3, block 1
    w->cbPassword->setCurrentIndex(1);
    // Item 9 is sector 3, block 1, so 3 * 4 + 1 = 13, and the second key adds 64 to give 77.
    EXPECT_CALL(mock, SetClientCode(kHandle, 77)).WillOnce(Return(true));
    run(&TfrmMain::cbSectorExit);
    EXPECT_EQ(w->DeviceSession.BlockCode, 77);
    EXPECT_EQ(w->udSectNo->position(), 3);
    EXPECT_EQ(w->edSectNo->text().trimmed(), "3");
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(SectorsTest, RefusedSelectionIsReportedAndKept)
{
    w->cbSector->setCurrentIndex(46);
    EXPECT_CALL(mock, SetClientCode(kHandle, 62)).WillOnce(Return(false));
    run(&TfrmMain::cbSectorExit);
    ASSERT_EQ(user.texts(), std::vector<QString>{U("设置读写扇区错误")});
    EXPECT_EQ(user.boxes[0].caption, U("错误"));
    // The session and the sector number follow the selection even when the device refuses it. The
    // code is 15 * 4 + 2 = 62.
    EXPECT_EQ(w->DeviceSession.BlockCode, 62);
    EXPECT_EQ(w->udSectNo->position(), 15);
}

TEST_F(SectorsTest, LeavingTheListWhileDisconnectedAppliesNothing)
{
    w->DeviceSession.Handle = 0;
    w->DeviceSession.BlockCode = 2;
    // Sector and session start on values that differ from item 20, which is sector 7, block 0. The
    // connection check must come before any of them is changed, while the operator's choice in the
    // list stays.
    w->udSectNo->setPosition(0);
    w->cbSector->setCurrentIndex(20);
    EXPECT_CALL(mock, SetClientCode(_, _)).Times(0);
    run(&TfrmMain::cbSectorExit);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("请先联机")});
    EXPECT_EQ(w->udSectNo->position(), 0);
    EXPECT_EQ(w->DeviceSession.BlockCode, 2);
    EXPECT_EQ(w->cbSector->currentIndex(), 20);
}

// ---- Sector number of the sector page

TEST_F(SectorsTest, SectorNumberDecidesWhetherBlockZeroIsEditable)
{
    // Accepted numbers start from the opposite state, so the handler has to switch the field
    // itself. Refused ones start once enabled and once disabled, and must leave the field as it
    // was. "07" counts as 7.
    struct {
        const char *text;
        bool enabledBefore, enabledAfter;
        bool refused;
    } cases[] = {
        {"0", true, false, false},  {"1", false, true, false}, {"15", false, true, false},
        {"07", false, true, false}, {"16", true, true, true},  {"99", false, false, true},
    };
    for (const auto &c : cases) {
        user.boxes.clear();
        w->edSect0->setEnabled(c.enabledBefore);
        w->edSectNo->setText(QString::fromLatin1(c.text));
        run(&TfrmMain::edSectNoExit);
        EXPECT_EQ(w->edSect0->isEnabled(), c.enabledAfter) << c.text;
        if (c.refused) {
            EXPECT_EQ(user.texts(), std::vector<QString>{U("扇区号必须在 0-15 之间.")}) << c.text;
            // The refused text is left selected, so the next thing the operator types replaces it.
            EXPECT_EQ(w->edSectNo->selectedText(), w->edSectNo->text()) << c.text;
        } else {
            EXPECT_TRUE(user.boxes.empty()) << c.text;
        }
    }
    // The trailer's field stays disabled whatever sector was entered, including after the refused
    // ones.
    EXPECT_FALSE(w->edSect3->isEnabled());
}

TEST_F(SectorsTest, EmptiedSectorNumberFailsAsAConversion)
{
    w->edSect0->setEnabled(true);
    w->edSectNo->setText(QString());
    run(&TfrmMain::edSectNoExit);
    // Empty text fails while being converted, before the range can be checked. The error travels
    // as an exception up to RunGuarded in run(), which shows it as the single box, and the block 0
    // field keeps its state.
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text, U("扇区号必须在 0-15 之间."));
    EXPECT_TRUE(w->edSect0->isEnabled());
}

TEST_F(SectorsTest, UpDownClickFollowsThePosition)
{
    w->udSectNo->setPosition(4);
    // The handler goes by the position just set: 4 enables the block 0 field and 0 disables it
    // again.
    w->udSectNoClick();
    EXPECT_TRUE(w->edSect0->isEnabled());
    w->udSectNo->setPosition(0);
    w->udSectNoClick();
    EXPECT_FALSE(w->edSect0->isEnabled());
}

TEST_F(SectorsTest, ArrowsStartFromATypedNumberAndTheListShowsItsSectorAgain)
{
    const auto arrows = w->udSectNo->findChildren<QToolButton *>();
    ASSERT_EQ(arrows.size(), 2);
    // The order in which the two buttons are found is not relied on; the arrow type tells which
    // one counts up.
    QToolButton *up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];

    w->udSectNo->setPosition(0);
    // The position is 0 while the text says 5. A step up must give 6, not 1, which proves that the
    // arrow takes over the typed number first.
    w->edSectNo->setText("5");
    up->click();
    EXPECT_EQ(w->udSectNo->position(), 6);
    EXPECT_EQ(w->edSectNo->text(), "6");
    EXPECT_TRUE(w->edSect0->isEnabled());

    // The list names sector 6 as well; the field shows it even after the operator typed another.
    w->cbSector->setCurrentIndex(17);
    w->edSectNo->setText("9");
    ON_CALL(mock, SetClientCode(kHandle, _)).WillByDefault(Return(true));
    run(&TfrmMain::cbSectorExit);
    // Item 17 is sector 6, block 0, so the code is 6 * 4 = 24. The position already stood at 6
    // before the list was left, so the text has to be rewritten even though the position does not
    // change.
    EXPECT_EQ(w->DeviceSession.BlockCode, 24);
    EXPECT_EQ(w->edSectNo->text(), "6");
}

// ---- Whole-sector read

class SectorReadTest : public SectorsTest {
  protected:
    // Block b reads as AB CD EF 0b and zeros; `fail` decides which block codes fail.
    void readable(std::function<bool(int32_t)> fail = [](int32_t) { return false; })
    {
        ON_CALL(mock, ReadCardMessage(kHandle, _, _))
            .WillByDefault(Invoke([this, fail](int32_t, uint8_t *buf, int32_t code) {
                // The attempt is stored before it may fail, so repeated reads of one block can be
                // counted. A failing read returns without touching the buffer.
                reads.push_back(code);
                if (fail(code))
                    return false;
                std::fill(buf, buf + 16, 0);
                buf[0] = 0xAB;
                buf[1] = 0xCD;
                buf[2] = 0xEF;
                // The remainder is the block's place within its sector, so each field shows which
                // block filled it: code 9 gives 1.
                buf[3] = uint8_t(code % 4);
                return true;
            }));
    }
    static QString shown(int b)
    {
        // Six fixed digits, two for the block and 24 zeros make the 32 digits of a 16-byte block.
        // Block numbers stay below 4, so decimal and hexadecimal look the same.
        return QStringLiteral("ABCDEF%1").arg(b, 2, 10, QLatin1Char('0')) + QString(24, QLatin1Char('0'));
    }
    std::vector<int32_t> reads;
};

TEST_F(SectorReadTest, FillsAllFourFieldsInUpperCaseEvenDisabledOnes)
{
    readable();
    // In sector 0 the block 0 field is not editable, yet the read must fill it like the others.
    // The stale text in the next field must be replaced.
    w->edSectNo->setText("0");
    w->edSect1->setText("stale");
    TfrmMain::Execute(w->actSectRead);
    EXPECT_EQ(reads, (std::vector<int32_t>{0, 1, 2, 3}));
    QLineEdit *fields[] = {w->edSect0, w->edSect1, w->edSect2, w->edSect3};
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(fields[b]->text(), shown(b));
    // One beep is given for the whole sector, not one for each block.
    ASSERT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(user.beeps[0].frequency, 2500u);
    EXPECT_EQ(user.beeps[0].milliseconds, 100u);
    ASSERT_EQ(user.texts(), std::vector<QString>{U("读扇区读取完成.")});
    EXPECT_EQ(user.boxes[0].caption, U("提示"));
}

TEST_F(SectorReadTest, NoCardStopsAtTheFirstBlock)
{
    readable([](int32_t) { return true; });
    // Error code 8 is the no-card case: the read ends after a single attempt at block 0, with one
    // box, one beep and no completion message.
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Return(8));
    w->edSectNo->setText("0");
    w->edSect2->setText("stale");
    TfrmMain::Execute(w->actSectRead);
    EXPECT_EQ(reads, std::vector<int32_t>{0});
    EXPECT_EQ(user.texts(), std::vector<QString>{U("读IC卡第 0 扇区第 0 块错误")});
    EXPECT_EQ(user.beeps.size(), 1u);
    // The field is empty although its block was never read, so a failed read leaves no old data
    // that could be taken for the card's.
    EXPECT_TRUE(w->edSect2->text().isEmpty());
}

TEST_F(SectorReadTest, OtherFailureSkipsOnlyItsBlockAfterThreeAttempts)
{
    readable([](int32_t code) { return code == 9; });
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Return(5));
    w->edSectNo->setText("2");
    TfrmMain::Execute(w->actSectRead);
    // Sector 2 holds the codes 8 to 11. An error other than no card is tried three times, then the
    // read goes on with block 10. The three attempts give only one box, and the completion message
    // still follows.
    EXPECT_EQ(reads, (std::vector<int32_t>{8, 9, 9, 9, 10, 11}));
    EXPECT_EQ(user.texts(), (std::vector<QString>{U("读IC卡第 2 扇区第 1 块错误"), U("读扇区读取完成.")}));
    EXPECT_EQ(w->edSect0->text(), shown(0));
    EXPECT_TRUE(w->edSect1->text().isEmpty());
    EXPECT_EQ(w->edSect3->text(), shown(3));
}

TEST_F(SectorReadTest, UnreadableClockModeMeansOneAttempt)
{
    readable([](int32_t code) { return code == 9; });
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Return(5));
    // With this flag set the same failure is not repeated: code 9 is read once, where the test
    // above sees it three times.
    w->DeviceSession.ModeReadFailed = true;
    w->edSectNo->setText("2");
    TfrmMain::Execute(w->actSectRead);
    EXPECT_EQ(reads, (std::vector<int32_t>{8, 9, 10, 11}));
}

// ---- Whole-sector write

const QString kBlock0 = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// The same sixteen digits twice, once in lower case and once in upper case, so both halves must
// decode to the same eight bytes.
const QString kBlock1 = QStringLiteral("0123456789abcdef0123456789ABCDEF");
const QString kBlock2 = QStringLiteral("FFEEDDCCBBAA99887766554433221100");

TEST_F(SectorsTest, SectorWriteWritesThreeBlocksDecodingEitherCase)
{
    recordWrites();
    w->edSectNo->setText("5");
    w->edSect0->setText(kBlock0);
    w->edSect1->setText(kBlock1);
    w->edSect2->setText(kBlock2);
    // This text is neither 32 characters long nor hexadecimal. The write must succeed all the
    // same, which shows that the trailer's field is not even checked.
    w->edSect3->setText("trailer is never written");
    TfrmMain::Execute(w->actSectWrite);
    // Sector 5 begins at 5 * 4 = 20, so its data blocks are 20 to 22, and the trailer at 23 is
    // left out.
    ASSERT_EQ(writtenCodes(), (std::vector<int32_t>{20, 21, 22}));
    EXPECT_EQ(writes[0].data,
              (Block{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(writes[1].data,
              (Block{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(writes[2].data[0], 0xFF);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("整扇区写入完成.")});
    EXPECT_EQ(user.beeps.size(), 1u);
}

TEST_F(SectorsTest, SectorZeroWriteSkipsTheManufacturerBlockButChecksItsField)
{
    recordWrites();
    w->edSectNo->setText("0");
    // Thirty digits instead of 32. Block 0 of sector 0 would not be written, but its short field
    // still refuses the whole action before blocks 1 and 2 are sent.
    w->edSect0->setText(kBlock0.left(30));
    w->edSect1->setText(kBlock1);
    w->edSect2->setText(kBlock2);
    TfrmMain::Execute(w->actSectWrite);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(user.texts(), std::vector<QString>{U("输入的块内容长度不够")});
    EXPECT_TRUE(user.beeps.empty());

    user.boxes.clear();
    w->edSect0->setText(kBlock0);
    TfrmMain::Execute(w->actSectWrite);
    // With the field at its full length the write goes through, but only for blocks 1 and 2.
    EXPECT_EQ(writtenCodes(), (std::vector<int32_t>{1, 2}));
}

TEST_F(SectorsTest, ShortBlockFieldRefusesBeforeAnyDeviceCallEvenDisconnected)
{
    w->DeviceSession.Handle = 0;
    EXPECT_CALL(mock, WriteCardMessage(_, _, _)).Times(0);
    EXPECT_CALL(mock, GetRecentErrCode()).Times(0);
    w->edSectNo->setText("5");
    w->edSect0->setText(kBlock0);
    w->edSect1->setText(kBlock1);
    // One digit short. The length check comes before the connection check, so the message is about
    // the field although the handle is 0, and the field is selected for retyping.
    w->edSect2->setText(kBlock2.left(31));
    TfrmMain::Execute(w->actSectWrite);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("输入的块内容长度不够")});
    EXPECT_EQ(w->edSect2->selectedText(), w->edSect2->text());
    EXPECT_TRUE(user.beeps.empty());

    // With the fields right, the connection guard speaks next.
    user.boxes.clear();
    w->edSect2->setText(kBlock2);
    TfrmMain::Execute(w->actSectWrite);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("请先联机")});
}

TEST_F(SectorsTest, WriteStopsOnNoCardAndReportsEachFailure)
{
    // Code 8 ends the write after one call. With code 3 each of the three blocks is tried three
    // times, which makes nine calls but only one box per block. No completion message follows when
    // every block has failed.
    struct {
        int32_t errCode;
        std::vector<int32_t> calls;
        std::vector<QString> texts;
    } cases[] = {
        {8, {20}, {U("写IC卡第 5 扇区第 0 块错误")}},
        {3,
         {20, 20, 20, 21, 21, 21, 22, 22, 22},
         {U("写IC卡第 5 扇区第 0 块错误"), U("写IC卡第 5 扇区第 1 块错误"), U("写IC卡第 5 扇区第 2 块错误")}},
    };
    recordWrites([](int32_t) { return false; });
    w->edSectNo->setText("5");
    w->edSect0->setText(kBlock0);
    w->edSect1->setText(kBlock1);
    w->edSect2->setText(kBlock2);
    for (const auto &c : cases) {
        writes.clear();
        user.boxes.clear();
        user.beeps.clear();
        // A later ON_CALL takes precedence over an earlier one, so each case gets its own error
        // code from the same mock.
        ON_CALL(mock, GetRecentErrCode()).WillByDefault(Return(c.errCode));
        TfrmMain::Execute(w->actSectWrite);
        EXPECT_EQ(writtenCodes(), c.calls) << c.errCode;
        EXPECT_EQ(user.texts(), c.texts) << c.errCode;
        EXPECT_EQ(user.beeps.size(), 1u);
    }
}

// ---- Initialisation

TEST_F(SectorsTest, InfoBlockClearWritesZerosToTheSessionCodeAndBeepsAfterTheBox)
{
    recordWrites();
    // The code 66 must reach the device whole, with the 64 for the second key still in it.
    w->DeviceSession.BlockCode = 66;
    // 99 can't be a real count here, so a box that never appears fails the check below.
    size_t beepsAtBox = 99;
    user.onBox = [&](const RecordedBox &) { beepsAtBox = user.beeps.size(); };
    TfrmMain::Execute(w->actCardInfoClear);
    ASSERT_EQ(writtenCodes(), std::vector<int32_t>{66});
    EXPECT_EQ(writes[0].data, Block{});
    EXPECT_EQ(user.texts(), std::vector<QString>{U("IC卡信息块初始化成功")});
    // No beep had sounded when the box appeared, so it comes after the operator has answered.
    // Clearing a sector does it the other way round.
    EXPECT_EQ(beepsAtBox, 0u);
    EXPECT_EQ(user.beeps.size(), 1u);
}

TEST_F(SectorsTest, InfoBlockClearFailureIsReported)
{
    // A refused write still ends with the beep; only the message differs.
    recordWrites([](int32_t) { return false; });
    w->DeviceSession.BlockCode = 2;
    TfrmMain::Execute(w->actCardInfoClear);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("IC卡信息块初始化错误")});
    EXPECT_EQ(user.beeps.size(), 1u);
}

TEST_F(SectorsTest, SectorZeroClearWritesTwoBlocksStepsThreeTimes)
{
    // The values are taken inside the write, because the bar is hidden and set back to 0 by the
    // time the action returns.
    std::vector<int> progressAtWrite;
    recordWrites([&](int32_t) {
        EXPECT_FALSE(w->PB->isHidden());
        EXPECT_EQ(w->PB->maximum(), 3);
        progressAtWrite.push_back(w->PB->value());
        return true;
    });
    size_t beepsAtBox = 99;
    user.onBox = [&](const RecordedBox &) { beepsAtBox = user.beeps.size(); };
    w->edSectNo->setText("0");
    TfrmMain::Execute(w->actClearSect);
    EXPECT_EQ(writtenCodes(), (std::vector<int32_t>{1, 2}));
    // The bar steps before each write and also for the skipped block 0, so the first write, to
    // block 1, already sees 2 of 3.
    EXPECT_EQ(progressAtWrite, (std::vector<int>{2, 3}));
    for (const Write &wr : writes)
        EXPECT_EQ(wr.data, Block{});
    EXPECT_EQ(user.texts(), std::vector<QString>{U("整扇区初始化完成.")});
    // Here the beep comes first and the box after it.
    EXPECT_EQ(beepsAtBox, 1u);
    expectProgressIdle();
}

TEST_F(SectorsTest, SectorClearUsesTheNumberAsTyped)
{
    recordWrites();
    // Only the text is set and no exit handler runs, so the action has to read the field itself: 9
    // * 4 = 36 is its first block.
    w->edSectNo->setText("9");
    TfrmMain::Execute(w->actClearSect);
    EXPECT_EQ(writtenCodes(), (std::vector<int32_t>{36, 37, 38}));
}

TEST_F(SectorsTest, WholeCardClearWritesEveryDataBlockInOrderAndNoTrailer)
{
    recordWrites();
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    TfrmMain::Execute(w->actClearCard);
    // Built from the rule, not from a list: three data blocks in each sector, without block 0 of
    // sector 0. That is 16 * 3 - 1 = 47 codes, from 1 to 62.
    std::vector<int32_t> expected;
    for (int s = 0; s < 16; ++s)
        for (int b = 0; b < 3; ++b)
            if (s * 4 + b != 0)
                expected.push_back(s * 4 + b);
    EXPECT_EQ(expected.size(), 47u);
    EXPECT_EQ(writtenCodes(), expected);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("整IC卡初始化完成.")});
    EXPECT_EQ(user.beeps.size(), 1u);
    expectProgressIdle();
}

TEST_F(SectorsTest, WholeCardClearStopsAtTheFirstNoCardFailure)
{
    recordWrites([](int32_t) { return false; });
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Return(8));
    TfrmMain::Execute(w->actClearCard);
    // The first block written is 1, since block 0 is skipped. With no card the remaining 46 are
    // not tried, and the error box is the only one.
    EXPECT_EQ(writtenCodes(), std::vector<int32_t>{1});
    EXPECT_EQ(user.texts(), std::vector<QString>{U("写IC卡第 0 扇区第 1 块错误")});
    EXPECT_EQ(user.beeps.size(), 1u);
    expectProgressIdle();
}

TEST_F(SectorsTest, WholeCardClearFinishesEvenWhenAStepThrows)
{
    // Code 4 is the first block of sector 1, so the failure strikes after sector 0 has been
    // finished. The exception passes through the mock into the running action.
    recordWrites([](int32_t code) {
        if (code == 4)
            throw std::runtime_error("port lost");
        return true;
    });
    TfrmMain::Execute(w->actClearCard);
    // The throwing write is listed too, and nothing follows it.
    EXPECT_EQ(writtenCodes(), (std::vector<int32_t>{1, 2, 4}));
    // The completion message is due (two blocks were cleared) and comes before the error.
    EXPECT_EQ(user.texts(), (std::vector<QString>{U("整IC卡初始化完成."), U("port lost")}));
    // The beep and the reset of the bar happen even when an exception ends the action.
    EXPECT_EQ(user.beeps.size(), 1u);
    expectProgressIdle();
}

// ---- Key change

TEST_F(SectorsTest, SectorKeyChangeWritesTheTrailerOfTheListSector)
{
    recordTrailers();
    setKeys(kKeyA, kKeyB);
    w->cbSector->setCurrentIndex(9); // sector 3, block 1
    // The sector page names another sector on purpose. The key change must follow the list, whose
    // sector 3 has its trailer at 3 * 4 + 3 = 15.
    w->edSectNo->setText("9");
    size_t beepsAtBox = 99;
    user.onBox = [&](const RecordedBox &) { beepsAtBox = user.beeps.size(); };
    TfrmMain::Execute(w->actSetSectPwd);
    ASSERT_EQ(trailers.size(), 1u);
    // Twelve digits of key A, eight fixed ones and twelve of key B make the 32 digits of the
    // trailer.
    EXPECT_EQ(trailers[0].first, "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
    EXPECT_EQ(trailers[0].second, 15);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("扇区密码修改成功")});
    EXPECT_EQ(beepsAtBox, 1u);
}

TEST_F(SectorsTest, SectorKeyChangeTrailerCodes)
{
    // With the first card type the code moves to the sector's trailer: item 9 is block 13, whose
    // trailer is 15, and the second key makes it 79. With the other type the item's own code is
    // used as it is, 4 or 66. Without an item, session code 9 lies in sector 2, so 11 + 64 = 75.
    struct {
        int cardType, item, key;
        int32_t session;
        int32_t code;
    } cases[] = {
        {0, 9, 1, 2, 79},
        {0, 0, 0, 2, 3},
        {0, 46, 0, 2, 63},
        {1, 1, 0, 2, 4},
        {1, 0, 1, 2, 66},
        // No list item: the trailer of the session's sector, key from the key choice.
        {0, -1, 0, 63, 63},
        {0, -1, 1, 9, 75},
    };
    recordTrailers(false);
    setKeys(kKeyA, kKeyB);
    for (const auto &c : cases) {
        trailers.clear();
        user.boxes.clear();
        w->cbCardType->setCurrentIndex(c.cardType);
        // Changing the type refills the list and selects its default, so the item has to be set
        // after this call.
        w->cbCardTypeChange();
        w->cbSector->setCurrentIndex(c.item);
        w->cbPassword->setCurrentIndex(c.key);
        w->DeviceSession.BlockCode = c.session;
        EXPECT_EQ(w->KeyBlockCode(), c.code);
        TfrmMain::Execute(w->actSetSectPwd);
        // A refused trailer write is not repeated, unlike a refused data block.
        ASSERT_EQ(trailers.size(), 1u);
        EXPECT_EQ(trailers[0].second, c.code);
        EXPECT_EQ(user.texts(), std::vector<QString>{U("扇区密码修改错误")});
    }
}

TEST_F(SectorsTest, WholeCardKeyChangeWritesEveryTrailerWithoutKeyBFlag)
{
    setKeys(kKeyA, kKeyB);
    // The second key is chosen so that a stray 64 in any of the sixteen codes would show.
    w->cbPassword->setCurrentIndex(1);
    std::vector<int> progressAtWrite;
    ON_CALL(mock, WriteICCardPassWord(kHandle, _, _))
        .WillByDefault(Invoke([&](int32_t, const char *text, int32_t code) {
            trailers.emplace_back(text, code);
            progressAtWrite.push_back(w->PB->value());
            return true;
        }));
    TfrmMain::Execute(w->actSetCardPwd);
    // An assertion, because the loop below indexes both lists up to 15.
    ASSERT_EQ(trailers.size(), 16u);
    for (int s = 0; s < 16; ++s) {
        EXPECT_EQ(trailers[s].second, s * 4 + 3);
        EXPECT_EQ(trailers[s].first, "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
        // The value equals the number of trailers already written, so here the bar steps after
        // each write, while clearing a sector steps before it.
        EXPECT_EQ(progressAtWrite[s], s);
    }
    EXPECT_EQ(user.texts(), std::vector<QString>{U("整IC卡密码修改完成")});
    EXPECT_EQ(user.beeps.size(), 1u);
    expectProgressIdle();
}

TEST_F(SectorsTest, WholeCardKeyChangeStopsOnNoCard)
{
    recordTrailers(false);
    setKeys(kKeyA, kKeyB);
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Return(8));
    TfrmMain::Execute(w->actSetCardPwd);
    // The no-card code ends the run after the trailer of sector 0, so the other fifteen sectors
    // keep their keys.
    EXPECT_EQ(trailers.size(), 1u);
    EXPECT_EQ(user.texts(), std::vector<QString>{U("写IC卡第 0 扇区密码块错误")});
    EXPECT_EQ(user.beeps.size(), 1u);
    expectProgressIdle();
}

TEST_F(SectorsTest, KeyTextsThatAreNotTwelveHexDigitsNeverReachTheCard)
{
    // The last three are a blank in the middle, a letter outside ASCII in a text that still counts
    // twelve characters, and an empty text. A length check alone would let several of these
    // through.
    const QString bad[] = {
        QStringLiteral("A0A1A2A3A4A"),  // 11 characters
        QStringLiteral("A0A1A2A3A4AG"), // 12, one not hexadecimal
        QStringLiteral("A0A1 2A3A4A5"), QStringLiteral("A0A1A2A3A4Å5"), QString(),
    };
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    for (const QString &key : bad) {
        // Each bad text is tried once as key A and once as key B, with a good key in the other
        // place.
        for (bool badIsA : {true, false}) {
            setKeys(badIsA ? key : kKeyA, badIsA ? kKeyB : key);
            user.boxes.clear();
            user.beeps.clear();
            TfrmMain::Execute(w->actSetSectPwd);
            EXPECT_TRUE(user.boxes.empty()) << key.toStdString();
            EXPECT_TRUE(user.beeps.empty()) << key.toStdString();

            TfrmMain::Execute(w->actSetCardPwd);
            EXPECT_TRUE(user.boxes.empty()) << key.toStdString();
            // The action for one sector ends without box or beep. The one for the whole card shows
            // no box either, but its closing steps still run, so it beeps once and resets the bar.
            EXPECT_EQ(user.beeps.size(), 1u) << key.toStdString();
            expectProgressIdle();

            // Called directly, the check shows itself as SilentAbort, the exception that ends an
            // action without a message. The code 7 is a valid trailer, so only the key can be the
            // cause.
            EXPECT_THROW(w->WriteSectorTrailer(badIsA ? key : kKeyA, badIsA ? kKeyB : key, 7), SilentAbort);
        }
    }
}

TEST_F(SectorsTest, LowerCaseKeyTextsPassAsTheyStand)
{
    recordTrailers();
    EXPECT_TRUE(w->WriteSectorTrailer("abcdef012345", "FFFFFFFFFFFF", 71));
    ASSERT_EQ(trailers.size(), 1u);
    // The case is kept and not raised, and the code 71 = 64 + 7 goes through unchanged.
    EXPECT_EQ(trailers[0].first, "abcdef012345FF078069FFFFFFFFFFFF");
    EXPECT_EQ(trailers[0].second, 71);
}

// ---- Without a connection

TEST_F(SectorsTest, EveryDeviceActionNeedsAConnection)
{
    w->DeviceSession.Handle = 0;
    // The write action checks its fields before the connection. They must hold full blocks, or its
    // message would be about the length instead.
    w->edSect0->setText(kBlock0);
    w->edSect1->setText(kBlock1);
    w->edSect2->setText(kBlock2);
    EXPECT_CALL(mock, WriteCardMessage(_, _, _)).Times(0);
    EXPECT_CALL(mock, ReadCardMessage(_, _, _)).Times(0);
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    for (QAction *a : {w->actSectRead, w->actSectWrite, w->actCardInfoClear, w->actClearSect, w->actClearCard,
                       w->actSetSectPwd, w->actSetCardPwd}) {
        user.boxes.clear();
        user.beeps.clear();
        // For the other actions the field holds a marker. A read that emptied the fields before
        // checking the connection would wipe it.
        if (a != w->actSectWrite)
            w->edSect1->setText("untouched");
        TfrmMain::Execute(a);
        EXPECT_EQ(user.texts(), std::vector<QString>{U("请先联机")}) << a->objectName().toStdString();
        EXPECT_TRUE(user.beeps.empty()) << a->objectName().toStdString();
        EXPECT_TRUE(w->PB->isHidden());
        if (a != w->actSectWrite) {
            EXPECT_EQ(w->edSect1->text(), "untouched");
        }
        // The full block is put back for the next action in the list, which may be the write.
        w->edSect1->setText(kBlock1);
    }
}

} // namespace
