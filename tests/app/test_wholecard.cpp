// The whole-card window on the mock library: the order of the block reads and writes, the stop
// at "no card", the trailers written only when asked and refused before any call when they would
// lock a sector.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <functional>

#include "app/WholeCard.h"
#include "device/wine/BridgeLibrary.h"
#include "platform/Errors.h"
#include "platform/TL_Consts.h"
#include "sectors/AccessConditions.h"
#include "sectors/Hex.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

namespace {

// The mock's default read and write actions match this handle only, so a call made with any other
// handle never reaches the recorders below.
constexpr int32_t kHandle = 5;
// The one error code that ends a run at once. The other codes used here, 3 and 4, cost a block
// three tries and then the run goes on.
constexpr int32_t kNoCard = 8;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Every block holds its own number in every byte; trailers are in transport configuration.
CardDump numberedCard()
{
    CardDump d;
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        CardDump::Block b;
        b.fill(static_cast<uint8_t>(n));
        // The last block of each sector (3, 7, ... 63) is its trailer: bytes 0-5 key A, 6-8 the
        // access bytes, 10-15 key B. The plain numbering would give access bytes that contradict
        // themselves, and a write with trailers would then be refused.
        if (n % 4 == 3)
            b = {0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
        d.setBlock(n, b);
    }
    return d;
}

// Opens the window over the mock and records what its handlers ask of the device. A test sets
// failRead, failWrite or error, calls read() or write(), then compares the recorded codes and the
// message boxes.
class WholeCardTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile("Models.ini", "A=310\n");
        w = &makeWindow();
        // Set by hand, so no connect runs through the mock. With 0 here a read stops at the
        // "connect first" message.
        w->DeviceSession.Handle = kHandle;
        TfrmMain::Execute(w->actWholeCard);
        // A fatal failure in SetUp keeps the test body from running, so no test uses a null
        // window.
        ASSERT_NE(w->frmWholeCard, nullptr);
        f = w->frmWholeCard;
        user.boxes.clear();
        // The low six bits are the block, bit 64 is the key choice: code 101 is block 37 with the
        // second key. The whole code is recorded so that tests can see both parts. The buffer is
        // filled even when the read fails, so a window that ignored the result would show bytes
        // where "--" is expected.
        ON_CALL(mock, ReadCardMessage(kHandle, _, _)).WillByDefault(Invoke([this](int32_t, uint8_t *buf, int32_t code) {
            reads.push_back(code);
            std::fill(buf, buf + 16, static_cast<uint8_t>(code & 63));
            return failRead(code & 63) == 0;
        }));
        // Looks at the field at call time, so a test may set error after SetUp. Tests where blocks
        // fail with different codes replace this action.
        ON_CALL(mock, GetRecentErrCode()).WillByDefault(Invoke([this] { return error; }));
        ON_CALL(mock, WriteCardMessage(kHandle, _, _))
            .WillByDefault(Invoke([this](int32_t, const uint8_t *data, int32_t code) {
                writes.push_back(code);
                written.emplace_back(data, data + 16);
                return failWrite(code & 63) == 0;
            }));
        // Trailers go out as hex text through a call of their own. Both write calls append to the
        // same list, which keeps their order relative to each other checkable.
        ON_CALL(mock, WriteICCardPassWord(kHandle, _, _))
            .WillByDefault(Invoke([this](int32_t, const char *text, int32_t code) {
                writes.push_back(code);
                trailerTexts.emplace_back(text);
                return failWrite(code & 63) == 0;
            }));
    }

    // The error code a block's read (or write) fails with, 0 for success.
    std::function<int32_t(int)> failRead = [](int) { return 0; };
    std::function<int32_t(int)> failWrite = [](int) { return 0; };
    int32_t error = 0;

    void read()
    {
        user.boxes.clear();
        RunGuarded([this] { f->btnWholeReadClick(); });
    }

    // Clears the recorded boxes only; an answer queued with user.answer() before this call is
    // still there for the confirmation.
    void write()
    {
        user.boxes.clear();
        RunGuarded([this] { f->btnWholeWriteClick(); });
    }

    TfrmMain *w = nullptr;
    TfrmWholeCard *f = nullptr;
    std::vector<int32_t> reads, writes;
    // Data blocks only, so its indexes do not follow those of writes once trailers are written.
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::string> trailerTexts;
};

TEST_F(WholeCardTest, OpensFromTheSectorPageMenuAndButtonAsOneWindow)
{
    EXPECT_TRUE(w->mnSectors->actions().contains(w->actWholeCard));
    EXPECT_EQ(w->btnWholeCard->text(), U(sWholeCard));
    EXPECT_EQ(w->btnWholeCard->parentWidget(), w->GroupBox6);
    f->close();
    w->btnWholeCard->click();
    // Closing only hides the window: the button brings back the same object, so the pointer taken
    // in SetUp stays valid.
    EXPECT_EQ(w->frmWholeCard, f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), U(sWholeCard));
    for (QWidget *wd : f->findChildren<QWidget *>()) {
        // Only widgets reachable by Tab and named by the program need an accessible name; Qt's own
        // inner widgets carry names starting with "qt_".
        if (!(wd->focusPolicy() & Qt::TabFocus) || wd->objectName().isEmpty() || wd->objectName().startsWith("qt_"))
            continue;
        if (wd->inherits("QScrollBar"))
            continue;
        EXPECT_FALSE(wd->accessibleName().isEmpty()) << wd->objectName().toStdString();
    }
}

TEST_F(WholeCardTest, ReadsEveryBlockInOrderWithTheKeyChoice)
{
    for (int key : {0, 1}) {
        w->cbPassword->setCurrentIndex(key);
        reads.clear();
        read();
        std::vector<int32_t> expected;
        for (int n = 0; n < 64; ++n)
            expected.push_back(n | (key ? 64 : 0));
        EXPECT_EQ(reads, expected);
        EXPECT_EQ(user.texts(), std::vector<QString>{U(sWholeReadDone)});
        EXPECT_EQ(f->dump().blocks[37][0], 37);
        EXPECT_EQ(f->tvDump->item(37, 0)->text(), "25");
        EXPECT_EQ(f->pbWhole->value(), 0);
        // Everything is read but key A, which a card gives out as anything but the key.
        for (int n = 0; n < 64; ++n)
            for (size_t i = 0; i < 16; ++i)
                EXPECT_EQ(f->dump().known[static_cast<size_t>(n)][i], n % 4 != 3 || i >= 6) << n << " " << i;
        EXPECT_EQ(f->tvDump->item(39, 5)->text(), "--");
        EXPECT_EQ(f->tvDump->item(39, 6)->text(), "27");
        EXPECT_TRUE(f->tvDump->item(39, TfrmWholeCard::ColMeaning)
                        ->text()
                        .startsWith(U(sWholeTrailerFmt).arg("------------", "27272727", "272727272727", "")));
    }
}

// Key A read back from a card is never written: with the trailers asked for, nothing is written
// and every sector is named; without them the data blocks go.
TEST_F(WholeCardTest, KeyANotReadIsNeverWritten)
{
    read();
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    f->cbWithTrailers->setChecked(true);
    write();
    EXPECT_TRUE(writes.empty());
    ASSERT_EQ(user.boxes.size(), 1u);
    QString refused = U(sWholeRefusedHead);
    for (int s = 0; s < 16; ++s)
        refused += "\n" + U(sWholeRefusedFmt).arg(s).arg(U(sAccessKeyAUnread));
    EXPECT_EQ(user.boxes[0].text, refused);

    f->cbWithTrailers->setChecked(false);
    user.answer(IDYES);
    write();
    EXPECT_EQ(writes.size(), 47u);
}

// Code 8 on the first block: one read, one message, nothing shown as read.
TEST_F(WholeCardTest, NoCardStopsAtOnceWithOneMessage)
{
    failRead = [](int) { return kNoCard; };
    error = kNoCard;
    // An expectation without an action still runs the default set in SetUp, so the read is
    // recorded and fails with code 8. A retry would break Times(1).
    EXPECT_CALL(mock, ReadCardMessage(kHandle, _, _)).Times(1);
    read();
    EXPECT_EQ(reads, std::vector<int32_t>{0});
    EXPECT_EQ(user.texts(), std::vector<QString>{U("读IC卡第 0 扇区第 0 块错误")});
    EXPECT_EQ(user.beeps.size(), 1u);
    EXPECT_FALSE(f->dump().blockAnyKnown(0));
    EXPECT_EQ(f->tvDump->item(0, 0)->text(), "--");
}

// A sector that does not open is shown as unread (not as zeros) and the rest is read; a card
// taken away in the middle stops the read there.
TEST_F(WholeCardTest, UnreadableSectorsAreShownAsSuchAndNamed)
{
    // Blocks 12 to 15 fail with code 4, block 50 with "no card".
    failRead = [](int n) { return n / 4 == 3 ? 4 : (n == 50 ? kNoCard : 0); };
    // The code must belong to the block just tried, so it is worked out from the last recorded
    // read instead of the fixed error field.
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Invoke([this] { return failRead(reads.back() & 63); }));
    read();
    // Sector 3: three tries a block; block 50 (sector 12): one try, then the end.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 13), 3);
    EXPECT_EQ(reads.back(), 50);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 50), 1);
    // Sector 3 gets no box of its own, only a place in the closing list. Block 50 is 12 * 4 + 2,
    // hence sector 12, block 2. Sector 12 is listed although blocks 48 and 49 were read, and 13 to
    // 15 because the read never got to them.
    EXPECT_EQ(user.texts(),
              (std::vector<QString>{U("读IC卡第 12 扇区第 2 块错误"),
                                    U(sWholeReadDone) + "\n" + U(sWholeUnreadSectorsFmt).arg("3, 12, 13, 14, 15")}));
    EXPECT_FALSE(f->dump().blockAnyKnown(13));
    EXPECT_EQ(f->tvDump->item(13, TfrmWholeCard::ColMeaning)->text(), U(sWholeUnread));
    EXPECT_TRUE(f->dump().blockKnown(49));
    EXPECT_FALSE(f->dump().blockAnyKnown(51));
}

TEST_F(WholeCardTest, WritesDataBlocksSectorBySectorNeverBlockZeroTrailersOnlyWhenAsked)
{
    f->setDump(numberedCard());
    for (bool withTrailers : {false, true}) {
        writes.clear();
        trailerTexts.clear();
        f->cbWithTrailers->setChecked(withTrailers);
        user.answer(IDYES);
        write();
        // Starts at 1, since block 0 is left out with or without trailers.
        std::vector<int32_t> expected;
        for (int n = 1; n < 64; ++n)
            if (n % 4 != 3 || withTrailers)
                expected.push_back(n);
        EXPECT_EQ(writes, expected);
        EXPECT_EQ(trailerTexts.size(), withTrailers ? 16u : 0u);
        if (withTrailers) {
            // Index 2 is the trailer of sector 2, block 11: its 16 bytes as 32 upper-case digits
            // without spaces.
            EXPECT_EQ(trailerTexts[2], "000000000000FF078069B0B1B2B3B4B5");
        }
        ASSERT_EQ(user.boxes.size(), 2u);
        EXPECT_EQ(user.boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
        const QString trailers =
            withTrailers ? U(sWholeConfirmTrailersFmt).arg("0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15")
                         : QString();
        // The count is of data blocks in both passes: 64 less 16 trailers less block 0 is 47.
        // Trailers are announced by their sector numbers instead.
        EXPECT_EQ(user.boxes[0].text, U(sWholeConfirmWriteFmt).arg(47).arg(trailers));
        EXPECT_EQ(user.boxes[1].text, U(sWholeWriteDone));
    }
    // The list is not cleared between passes, so index 3 is from the first one, which wrote blocks
    // 1, 2, 4, 5.
    EXPECT_EQ(written[3], std::vector<uint8_t>(16, 5)); // block 5's own bytes
}

TEST_F(WholeCardTest, DeclinedConfirmationWritesNothing)
{
    f->setDump(numberedCard());
    EXPECT_CALL(mock, WriteCardMessage(_, _, _)).Times(0);
    user.answer(IDNO);
    write();
    EXPECT_EQ(user.boxes.size(), 1u);
}

// A trailer that would lock its sector stops the write before any call and names the sector.
TEST_F(WholeCardTest, LockingTrailersAreRefusedBeforeAnyDeviceCall)
{
    struct Case {
        AccessBytes access;
        const char *reason;
    };
    // Access bits are stored both plain and inverted. Turning the transport value's 0x80 into 0x81
    // sets a plain bit whose inverse in the first byte still says 0, so the two disagree. The
    // other two rows are well formed and refused for what they would forbid.
    const Case cases[] = {
        {{0xFF, 0x07, 0x81}, sAccessInconsistent},
        {EncodeAccessBytes({0, 0, 0, 6}), sAccessNotRekeyable},
        {EncodeAccessBytes({0, 2, 0, 4}), sAccessNotWritable},
    };
    EXPECT_CALL(mock, WriteCardMessage(_, _, _)).Times(0);
    EXPECT_CALL(mock, WriteICCardPassWord(_, _, _)).Times(0);
    // Reads are barred too: the refusal has to come from the dump alone.
    EXPECT_CALL(mock, ReadCardMessage(_, _, _)).Times(0);
    for (const Case &c : cases) {
        CardDump d = numberedCard();
        // Block 31 is the trailer of sector 7, and its access bytes start at byte 6.
        std::copy(c.access.begin(), c.access.end(), d.blocks[4 * 7 + 3].begin() + 6);
        f->setDump(d);
        f->cbWithTrailers->setChecked(true);
        // No answer is queued, because the refusal comes before the confirmation would be asked.
        write();
        ASSERT_EQ(user.boxes.size(), 1u);
        // The mask keeps the icon part of the flags and drops the buttons.
        EXPECT_EQ(user.boxes[0].flags & 0xF0, MB_ICONERROR);
        EXPECT_EQ(user.boxes[0].text, U(sWholeRefusedHead) + "\n" + U(sWholeRefusedFmt).arg(7).arg(U(c.reason)));
        // The view flags the same trailer.
        EXPECT_TRUE(f->tvDump->item(31, TfrmWholeCard::ColMeaning)->text().contains(U(c.reason)));
    }
}

// A failed block is named and the write goes on; "no card" ends it.
TEST_F(WholeCardTest, FailedBlockIsNamedAndTheRestGoesOn)
{
    f->setDump(numberedCard());
    failWrite = [](int n) { return n == 9 ? 3 : (n == 40 ? kNoCard : 0); };
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Invoke([this] { return failWrite(writes.back() & 63); }));
    user.answer(IDYES);
    write();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), 9), 3); // retried
    EXPECT_EQ(writes.back(), 40);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), 10), 1);
    // The first box is the confirmation, compared with itself to keep the list complete. Block 9
    // is sector 2, block 1; block 40 is sector 10, block 0. The closing message comes even when
    // "no card" cut the write short.
    EXPECT_EQ(user.texts(), (std::vector<QString>{user.boxes[0].text, U("写IC卡第 2 扇区第 1 块错误"),
                                                  U("写IC卡第 10 扇区第 0 块错误"), U(sWholeWriteDone)}));
}

TEST_F(WholeCardTest, NothingShownNothingDone)
{
    EXPECT_CALL(mock, WriteCardMessage(_, _, _)).Times(0);
    write();
    RunGuarded([this] { f->btnWholeSaveClick(); });
    // Two messages, one from each handler: write() clears the boxes before it runs, the save adds
    // to them.
    EXPECT_EQ(user.texts(), (std::vector<QString>{U(sWholeNoDump), U(sWholeNoDump)}));
    // The save is turned down before a file name is asked for.
    EXPECT_TRUE(user.saveRequests.empty());
}

TEST_F(WholeCardTest, NotConnectedReadsNothing)
{
    w->DeviceSession.Handle = 0;
    EXPECT_CALL(mock, ReadCardMessage(_, _, _)).Times(0);
    read();
    EXPECT_EQ(user.texts(), std::vector<QString>{U(sConnectFirst)});
}

// The host of the maker's library failing under the whole-card read: one message naming the
// library, the call and the cause, the main window left disconnected, this window usable.
TEST_F(WholeCardTest, FailedLibraryHostLeavesTheMainWindowDisconnected)
{
    w->actConnect->setEnabled(false);
    w->actDisConnect->setEnabled(true);
    ON_CALL(mock, ReadCardMessage(kHandle, _, _)).WillByDefault(Invoke([](int32_t, uint8_t *, int32_t) -> bool {
        HostFault died;
        died.kind = HostFault::Kind::Died;
        died.exitCode = 7;
        died.logFile = "/home/op/.config/tl310/DllHost.log";
        throw BridgeFailure("/opt/issuer/Tessaline.dll", "ReadCardMessage", died, "the host ended while waiting");
    }));
    user.boxes.clear();
    f->btnWholeRead->click();
    EXPECT_EQ(user.texts(), std::vector<QString>{U(sBridgeFailed)
                                                     .arg(QStringLiteral("/opt/issuer/Tessaline.dll"),
                                                          QStringLiteral("ReadCardMessage"),
                                                          QStringLiteral("宿主程序意外退出 (退出码 7)\n"
                                                                         "日志: /home/op/.config/tl310/"
                                                                         "DllHost.log"))});
    expectDisconnectedLook();
    EXPECT_TRUE(f->btnWholeRead->isEnabled());
    EXPECT_FALSE(f->dump().blockAnyKnown(0));
}

// The host died while the window still shows a connection: closing the program disconnects on
// its way out and must not ask the operator to connect again.
TEST_F(WholeCardTest, ADeadHostAtExitAsksForNothing)
{
    w->actConnect->setEnabled(false);
    w->actDisConnect->setEnabled(true);
    bool asked = false;
    ON_CALL(mock, DisConnectClock(kHandle)).WillByDefault(Invoke([&](int32_t) -> bool {
        asked = true;
        throw BridgeFailure("/opt/issuer/Tessaline.dll", "DisConnectClock", HostFault(), "the host ended");
    }));
    user.boxes.clear();
    window.reset();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(user.texts().empty()) << user.texts()[0].toStdString();
}

} // namespace
