// Device faults in the middle of the window's actions, on the simulated issuer: a card taken off
// part-way through a multi-block write, a failed authentication, error code 8 on one call, an
// issuer that stops answering, a refused disconnect. For each, the operator is told what the
// action's messages say, the window is left in a consistent state, and trying again once the
// fault is gone writes the card correctly.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <functional>

#include "platform/Convert.h"
#include "widgets/Hints.h"
#include "platform/TL_Consts.h"
#include "device/simulator/FaultyIssuer.h"
#include "device/simulator/SimulatedIssuer.h"
#include "support/SimulatorFixture.h"

using namespace TL_Consts;

namespace {

// Puts a fault-making wrapper between the window and the simulated issuer and checks how each
// action ends. A test fills the fields, arms a fault in lib, runs the action and compares the
// messages, beeps and changed card blocks with what it expects. It then heals the fault and runs
// the action again, which must succeed. The window talks to lib, while the tests read the card
// straight from sim, so an armed fault cannot distort what they see. The snapshot in before is
// what changes are measured against.
QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// block counts within the sector, not over the card: card block 21 is sector 5, block 1.
QString blockError(int sector, int block)
{
    return Format(sWriteBlockFmt, sector, block) + U(sResultError);
}

using Blocks = MifareCard::Blocks;

// How a fault is armed, and how the test takes it away again before the retry.
struct Fault {
    const char *name;
    std::function<void(FaultyIssuer &)> arm;
};

// Resetting the faults does not bring back a card that was already taken off, so it is put back
// separately. Card 0 is the one the snapshot and the comparisons use.
void heal(FaultyIssuer &lib)
{
    lib.faults = FaultyIssuer::Faults{};
    if (!lib.issuer().cardOnReader())
        lib.issuer().putCardOnReader(0);
}

class FaultsTest : public SimulatorFixture {
  protected:
    // Block 20 is filled with 0xA4, since 20 % 16 is 4, and no fill byte is zero. Block 0 and the
    // trailers are left alone; trailers hold the sector keys. The snapshot comes last, so the fill
    // itself does not count as a change.
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile("Models.ini", "TL-310=310\nTL-300=100\n");
        w = &makeWindow(&lib);
        connect();
        // Every data block holds something, so that a cleared or written block shows.
        for (int b = 1; b < MifareCard::kBlockCount; ++b) {
            if (!MifareCard::isTrailer(b)) {
                MifareCard::Block data;
                data.fill(static_cast<uint8_t>(0xA0 + b % 16));
                sim.card(0).setRawBlock(b, data);
            }
        }
        before = sim.rawCard(0);
    }

    // Boxes and beeps from connecting are dropped, so a test counts only those of the action it
    // runs next.
    void connect()
    {
        TfrmMain::Execute(w->actConnect);
        ASSERT_TRUE(IsValidHandle(w->DeviceSession.Handle));
        user.boxes.clear();
        user.beeps.clear();
    }

    // Returns only the messages of this run. An onBox hook stays set from one run to the next
    // until a test replaces it.
    std::vector<QString> run(QAction *action)
    {
        user.boxes.clear();
        user.beeps.clear();
        TfrmMain::Execute(action);
        return user.texts();
    }

    // What every action must leave behind, however it ended.
    void expectSettled()
    {
        EXPECT_TRUE(dlgHints == nullptr || dlgHints->isHidden());
        EXPECT_TRUE(w->PB->isHidden());
        EXPECT_EQ(w->PB->value(), 0);
        // The session handle decides which state is expected, so the same check serves after a
        // connect and after a disconnect. The two actions must be enabled in opposite ways.
        const bool up = IsValidHandle(w->DeviceSession.Handle);
        EXPECT_EQ(w->actConnect->isEnabled(), !up);
        EXPECT_EQ(w->actDisConnect->isEnabled(), up);
        EXPECT_EQ(w->stModel->text().isEmpty(), !up);
        EXPECT_TRUE(w->isEnabled());
    }

    // Compares with the fixture's snapshot, not with the previous action, so blocks written before
    // a fault still count after the retry. The list is in ascending order, which lets tests
    // compare it directly.
    std::vector<int> changedBlocks() const
    {
        std::vector<int> changed;
        for (int b = 0; b < MifareCard::kBlockCount; ++b) {
            if (sim.rawCard(0)[static_cast<size_t>(b)] != before[static_cast<size_t>(b)])
                changed.push_back(b);
        }
        return changed;
    }

    FaultyIssuer lib{sim};
    TfrmMain *w = nullptr;
    Blocks before{};
};

// ---- Whole-sector write: blocks 20, 21, 22 of sector 5 ---------------------------------------

struct SectorCase {
    Fault fault;
    std::vector<QString> messages;
    std::vector<int> written; // blocks that hold the new data after the fault
};

class SectorWriteFaults : public FaultsTest, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(SectorWriteFaults, OperatorToldBlocksBeforeKeptRetryWritesAll)
{
    const SectorCase &c = GetParam();
    // Sector 5 starts at block 5 * 4 = 20; block 23 is its trailer and must stay unchanged.
    w->edSectNo->setText("5");
    w->edSect0->setText("000102030405060708090A0B0C0D0E0F");
    w->edSect1->setText("101112131415161718191A1B1C1D1E1F");
    w->edSect2->setText("202122232425262728292A2B2C2D2E2F");
    c.fault.arm(lib);

    EXPECT_EQ(run(w->actSectWrite), c.messages);
    EXPECT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(changedBlocks(), c.written);
    expectSettled();

    heal(lib);
    EXPECT_EQ(run(w->actSectWrite), std::vector<QString>{U(sSectWriteDone)});
    EXPECT_EQ(changedBlocks(), (std::vector<int>{20, 21, 22}));
    EXPECT_EQ(sim.rawCard(0)[21][15], 0x1F);
    expectSettled();
}

// A fault after block 20 gives one error and the closing message, and block 22 is left unwritten
// even when only the second call failed. Failed authentication or silence from the start gives an
// error for each of the three blocks and no closing message.
INSTANTIATE_TEST_SUITE_P(
    Faults, SectorWriteFaults,
    ::testing::Values(SectorCase{{"CardTakenOffAfterOneBlock",
                                  [](FaultyIssuer &l) { l.faults.cardOffAfterBlocks = 1; }},
                                 {blockError(5, 1), U(sSectWriteDone)},
                                 {20}},
                      SectorCase{{"AuthenticationFails", [](FaultyIssuer &l) { l.faults.authFails = true; }},
                                 {blockError(5, 0), blockError(5, 1), blockError(5, 2)},
                                 {}},
                      SectorCase{{"Code8OnTheSecondCall", [](FaultyIssuer &l) { l.faults.failCall = 2; }},
                                 {blockError(5, 1), U(sSectWriteDone)},
                                 {20}},
                      SectorCase{{"IssuerStopsAnswering", [](FaultyIssuer &l) { l.faults.silent = true; }},
                                 {blockError(5, 0), blockError(5, 1), blockError(5, 2)},
                                 {}}),
    [](const auto &info) { return std::string(info.param.fault.name); });

// ---- Whole-card clear: 47 blocks ------------------------------------------------------------

std::vector<int> dataBlocks(size_t count)
{
    // dataBlocks(5) is 1, 2, 4, 5, 6: block 0 and trailer 3 are skipped. A count of 0 gives an
    // empty list, and 47 is the full set, 64 blocks less 16 trailers and block 0.
    std::vector<int> blocks;
    for (int b = 1; b < MifareCard::kBlockCount && blocks.size() < count; ++b) {
        if (!MifareCard::isTrailer(b))
            blocks.push_back(b);
    }
    return blocks;
}

struct ClearCase {
    Fault fault;
    std::vector<QString> messages; // empty: one error per block, 47 of them
    size_t cleared;                // the first so many data blocks are zero afterwards
};

class ClearCardFaults : public FaultsTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearCardFaults, OperatorToldBlocksBeforeKeptRetryClearsAll)
{
    const ClearCase &c = GetParam();
    c.fault.arm(lib);

    const std::vector<QString> shown = run(w->actClearCard);
    if (c.messages.empty()) {
        // The size must hold before front() and back() are used, as both need a non-empty vector.
        // The last data block, 62, is sector 15, block 2.
        ASSERT_EQ(shown.size(), 47u);
        EXPECT_EQ(shown.front(), blockError(0, 1));
        EXPECT_EQ(shown.back(), blockError(15, 2));
    } else {
        EXPECT_EQ(shown, c.messages);
    }
    EXPECT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(changedBlocks(), dataBlocks(c.cleared));
    expectSettled();

    heal(lib);
    EXPECT_EQ(run(w->actClearCard), std::vector<QString>{U(sClearCardDone)});
    // This shows only that the blocks differ from their fill; the loop below proves that they are
    // zero.
    EXPECT_EQ(changedBlocks(), dataBlocks(47));
    for (int b : dataBlocks(47))
        EXPECT_EQ(sim.rawCard(0)[static_cast<size_t>(b)], MifareCard::Block{}) << "block " << b;
    expectSettled();
}

// Code 8 on the first block stops the run after one error, while failed authentication and a
// silent issuer are reported once for each of the 47 blocks.
INSTANTIATE_TEST_SUITE_P(
    Faults, ClearCardFaults,
    ::testing::Values(
        // Blocks 1, 2, 4, 5, 6 cleared; block 8 (sector 2, block 0) finds no card.
        ClearCase{{"CardTakenOffAfterFiveBlocks", [](FaultyIssuer &l) { l.faults.cardOffAfterBlocks = 5; }},
                  {blockError(2, 0), U(sClearCardDone)},
                  5},
        ClearCase{{"Code8OnTheFirstBlock", [](FaultyIssuer &l) { l.faults.failCall = 1; }}, {blockError(0, 1)}, 0},
        ClearCase{{"AuthenticationFails", [](FaultyIssuer &l) { l.faults.authFails = true; }}, {}, 0},
        ClearCase{{"IssuerStopsAnswering", [](FaultyIssuer &l) { l.faults.silent = true; }}, {}, 0}),
    [](const auto &info) { return std::string(info.param.fault.name); });

// ---- Single card write ----------------------------------------------------------------------

class CardWriteFaults : public FaultsTest {
  protected:
    void fillCard(const char *cardNo)
    {
        w->cbCardStyle->setCurrentIndex(0);
        // Called directly because setCurrentIndex emits no change signal when the index was 0
        // already. It runs before the fields are filled, so it cannot disturb the values typed
        // below.
        w->cbCardStyleChange();
        w->meCardNo->setText(QString::fromLatin1(cardNo));
        w->meName->setText(U("张三"));
        w->meMoney->setText("12.5");
        w->edTimes->setText("3");
    }

    // The holder record as the issuer reads it from the card on the reader.
    std::string cardNoOnCard()
    {
        // Reads through sim, past any armed fault, but needs a connected window for its handle.
        // The checks fit only a card written after fillCard: "12.5" is stored as 125 and "3" as 3.
        char cardNo[64] = {}, name[64] = {};
        int32_t money = 0, times = 0, style = 0;
        if (!sim.ReadICCard(w->DeviceSession.Handle, cardNo, name, &money, &times, &style))
            return "<unreadable>";
        EXPECT_EQ(money, 125);
        EXPECT_EQ(times, 3);
        return cardNo;
    }

    // Answers the retry question: heals the fault first when asked to, checks that the hint
    // is still up while the question is.
    void answerRetry(int answer, bool healFirst)
    {
        user.answer(answer);
        // The hook runs after answerRetry has returned, so healFirst is captured by value; a
        // reference would dangle by then.
        user.onBox = [this, healFirst](const RecordedBox &box) {
            EXPECT_EQ(box.text, U(sWriteRetry));
            EXPECT_TRUE(dlgHints && !dlgHints->isHidden());
            if (healFirst)
                heal(lib);
        };
    }
};

TEST_F(CardWriteFaults, CardTakenOffMidRecordKeepsTheFirstBlockAndRetryWritesTheWholeRecord)
{
    // The record of information block 2 is written as block 2, then block 1.
    fillCard("1234");
    lib.faults.cardOffAfterBlocks = 1;
    bool halfWritten = false;
    user.answer(IDYES);
    user.onBox = [&, this](const RecordedBox &box) {
        EXPECT_EQ(box.text, U(sWriteRetry));
        EXPECT_TRUE(dlgHints && !dlgHints->isHidden());
        // Looked at while the question is open, before healing and the retry: block 2 is new and
        // block 1 still has its old content.
        halfWritten = sim.rawCard(0)[2] != before[2] && sim.rawCard(0)[1] == before[1];
        heal(lib);
    };

    EXPECT_EQ(run(w->actWriteCardInfo), std::vector<QString>{U(sWriteRetry)});
    EXPECT_TRUE(halfWritten);
    EXPECT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(cardNoOnCard(), "1234");
    expectSettled();
}

TEST_F(CardWriteFaults, OlderModelCardTakenOffAsksAtOnceAndRetryWrites)
{
    // The model is settled at connect, so changing it takes a disconnect and a new connect. The
    // fault is armed only afterwards, so it cannot hit the connect.
    TfrmMain::Execute(w->actDisConnect);
    w->cbModel->setCurrentIndex(w->cbModel->findText("TL-300"));
    connect();
    ASSERT_EQ(w->DeviceSession.Model, 100);
    fillCard("77");
    lib.faults.cardOffAfterBlocks = 1;
    answerRetry(IDYES, true);

    EXPECT_EQ(run(w->actWriteCardInfo), std::vector<QString>{U(sWriteRetry)});
    EXPECT_EQ(cardNoOnCard(), "77");
    expectSettled();
}

TEST_F(CardWriteFaults, AuthenticationFailureAsksAndRetryWritesOnceHealed)
{
    fillCard("4321");
    lib.faults.authFails = true;
    answerRetry(IDYES, true);

    EXPECT_EQ(run(w->actWriteCardInfo), std::vector<QString>{U(sWriteRetry)});
    EXPECT_EQ(cardNoOnCard(), "4321");
    expectSettled();
}

TEST_F(CardWriteFaults, Code8OnTheWriteCallIsOvercomeByTheNextPassWithoutAMessage)
{
    // One pass is ReadICCard, ReadICCardEx, WriteICCardEx.
    fillCard("555");
    lib.faults.failCall = 3;

    EXPECT_TRUE(run(w->actWriteCardInfo).empty());
    // Shows that the fault really struck; without this check, a run with no failure at all would
    // pass as well.
    EXPECT_EQ(lib.fired(), 1);
    EXPECT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(cardNoOnCard(), "555");
    expectSettled();
}

TEST_F(CardWriteFaults, SilentIssuerEndsWithNoAfterTheWaitAndALaterWriteSucceeds)
{
    fillCard("909");
    lib.faults.silent = true;
    answerRetry(IDNO, false);

    EXPECT_EQ(run(w->actWriteCardInfo), std::vector<QString>{U(sWriteRetry)});
    EXPECT_TRUE(user.beeps.empty());
    EXPECT_EQ(changedBlocks(), std::vector<int>{});
    expectSettled();

    heal(lib);
    // Removes the hook that expects the retry question, since the healed write must raise no box.
    user.onBox = nullptr;
    EXPECT_TRUE(run(w->actWriteCardInfo).empty());
    EXPECT_EQ(cardNoOnCard(), "909");
    expectSettled();
}

// ---- Disconnect -----------------------------------------------------------------------------

class DisconnectFaults : public FaultsTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(DisconnectFaults, WindowShowsDisconnectedAndConnectingAgainWritesACard)
{
    GetParam().arm(lib);
    EXPECT_TRUE(run(w->actDisConnect).empty());
    // At least one, because a silent issuer may fail more than one call during the disconnect.
    EXPECT_GE(lib.fired(), 1);
    EXPECT_EQ(w->DeviceSession.Handle, 0);
    // The library let the port go, so connecting again can open it.
    EXPECT_FALSE(sim.state().portOpen);
    expectSettled();

    heal(lib);
    connect();
    expectSettled();
    w->meCardNo->setText("31");
    w->meMoney->setText("0");
    EXPECT_TRUE(run(w->actWriteCardInfo).empty());
    char cardNo[64] = {}, name[64] = {};
    int32_t money = 0, times = 0, style = 0;
    ASSERT_TRUE(sim.ReadICCard(w->DeviceSession.Handle, cardNo, name, &money, &times, &style));
    EXPECT_STREQ(cardNo, "31");
}

INSTANTIATE_TEST_SUITE_P(Faults, DisconnectFaults,
                         ::testing::Values(Fault{"Refused", [](FaultyIssuer &l) { l.faults.refuseDisconnect = true; }},
                                           Fault{"IssuerStopsAnswering",
                                                 [](FaultyIssuer &l) { l.faults.silent = true; }}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Connect --------------------------------------------------------------------------------

TEST_F(FaultsTest, SilentIssuerAtConnectIsReportedAndTheNextConnectSucceeds)
{
    // Disconnects while the issuer still answers, so that the fault meets only the connect that
    // follows.
    TfrmMain::Execute(w->actDisConnect);
    lib.faults.silent = true;
    EXPECT_EQ(run(w->actConnect), std::vector<QString>{U("无法联接 COM1 端口 01 机. ")});
    EXPECT_FALSE(sim.state().portOpen);
    expectSettled();

    heal(lib);
    connect();
    expectSettled();
}

} // namespace
