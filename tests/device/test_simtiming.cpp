// How long the simulated issuer's calls take on the serial link, and the hook that tells its
// window about every call. Time is the manual clock's: nothing here really waits.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "device/simulator/SimulatedIssuer.h"

namespace {

using Sim = SimulatedIssuer;

class SimTimingTest : public ::testing::Test {
  protected:
    void open(int32_t baud, bool call = true)
    {
        h = sim.OpenCommPort(Sim::kPort, baud);
        ASSERT_GT(h, 0);
        if (call)
            sim.CallClock(h, Sim::kDefaultMachineNo);
    }

    // What one call cost on the clock.
    uint64_t cost(const std::function<void()> &call)
    {
        const uint64_t before = clock->totalSleptMs();
        call();
        return clock->totalSleptMs() - before;
    }

    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    Sim sim{clock};
    int32_t h = 0;
};

} // namespace

// Frames of 6 bytes around each payload, 10 bits a byte, rounded up to whole ms, 3 ms turnaround.
TEST(SimTiming, ExchangeTimeFollowsBytesAndBaudRate)
{
    struct Case {
        size_t request, reply;
        int32_t baud;
        uint32_t ms;
    } cases[] = {
        {1, 17, 9600, 35},  // 30 bytes: 300 bits / 9600 = 31.25 -> 32, + 3
        {1, 17, 115200, 6}, // 300 bits / 115200 = 2.6 -> 3, + 3
        {33, 1, 9600, 51},  // 46 bytes: 460 bits / 9600 = 47.9 -> 48, + 3
        {0, 0, 9600, 16},   // two bare frames: 120 bits -> 12.5 -> 13, + 3
        {0, 0, 19200, 10},  // 120 bits / 19200 = 6.25 -> 7, + 3
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sim::exchangeMs(c.request, c.reply, c.baud), c.ms) << c.request << "+" << c.reply << " @" << c.baud;
}

TEST_F(SimTimingTest, EachCallSleepsForItsExchangeAtThePortsRate)
{
    sim.setSerialTiming(true);
    open(9600);
    uint8_t block[16];
    // Reading a block: the code goes out, status and 16 bytes come back.
    EXPECT_EQ(cost([&] { EXPECT_TRUE(sim.ReadCardMessage(h, block, 2)); }), 35u);
    // A record write with the Block code 2 sends the position and two blocks.
    EXPECT_EQ(cost([&] { EXPECT_TRUE(sim.WriteAllICCard(h, "1", "", 0, 0, -1, 0, 830, 0)); }),
              Sim::exchangeMs(1 + 32, 1, 9600));
    // A card the issuer cannot open fails at once on the card, but the exchange still takes its
    // time, so a caller polling for a usable card does not spin.
    sim.putCardOnReader(sim.addBlankCard());
    EXPECT_EQ(cost([&] { EXPECT_FALSE(sim.ReadCardMessage(h, block, 2)); }), 35u);

    EXPECT_TRUE(sim.SetClockBaudRate(h, 115200));
    sim.SetPortPara(h, 115200, 0, 0, 0);
    EXPECT_EQ(cost([&] { sim.ReadCardMessage(h, block, 2); }), 6u);
}

TEST_F(SimTimingTest, SilenceCostsTheRequestAndTheWaitForAReply)
{
    sim.setSerialTiming(true);
    open(19200, false); // the issuer listens at 9600 only
    // 7 bytes of request: 70 bits / 19200 = 3.6 -> 4 ms, then the wait for a reply.
    EXPECT_EQ(cost([&] { EXPECT_FALSE(sim.CallClock(h, Sim::kDefaultMachineNo)); }), 4u + Sim::kNoAnswerWaitMs);
    sim.SetPortPara(h, 9600, 0, 0, 0);
    EXPECT_EQ(cost([&] { EXPECT_FALSE(sim.CallClock(h, 0x7F)); }), 8u + Sim::kNoAnswerWaitMs);
}

TEST_F(SimTimingTest, CallsThatNeverReachTheLinkCostNothing)
{
    sim.setSerialTiming(true);
    uint8_t block[16];
    // No port: the library refuses without sending.
    EXPECT_EQ(cost([&] { EXPECT_FALSE(sim.ReadCardMessage(0x100, block, 2)); }), 0u);
    // Port open, issuer never called.
    open(9600, false);
    EXPECT_EQ(cost([&] { EXPECT_FALSE(sim.ReadCardMessage(h, block, 2)); }), 0u);
    // The library's own business.
    sim.CallClock(h, Sim::kDefaultMachineNo);
    EXPECT_EQ(cost([&] {
                  sim.SetPortRWCardTimeOut(h, 500);
                  sim.SetClockModel(h, 310, 1.3, 1);
                  sim.GetRecentErrCode();
                  sim.CloseHandle(h);
                  h = sim.OpenCommPort(Sim::kPort, 9600);
              }),
              0u);
}

TEST_F(SimTimingTest, OffByDefaultAndWhenSwitchedOff)
{
    EXPECT_FALSE(sim.serialTiming());
    open(9600);
    uint8_t block[16];
    EXPECT_EQ(cost([&] { sim.ReadCardMessage(h, block, 2); }), 0u);
    sim.setSerialTiming(true);
    EXPECT_GT(cost([&] { sim.ReadCardMessage(h, block, 2); }), 0u);
    sim.setSerialTiming(false);
    EXPECT_EQ(cost([&] { sim.ReadCardMessage(h, block, 2); }), 0u);
}

TEST_F(SimTimingTest, HookRunsAfterEveryCallAndEveryDrivenChange)
{
    int calls = 0;
    Sim::State seen{};
    sim.setOnChange([&] {
        ++calls;
        seen = sim.state();
    });
    open(9600);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(seen.connected);
    // Failing calls too, and the hook sees the state after the call.
    EXPECT_TRUE(sim.SetManagerCard(h, "77"));
    EXPECT_EQ(seen.managerCard, "77");
    EXPECT_FALSE(sim.SetClockBaudRate(h, 1234));
    EXPECT_EQ(calls, 4);
    // Asking for the error code changes nothing.
    sim.GetRecentErrCode();
    EXPECT_EQ(calls, 4);

    const size_t card = sim.addBlankCard();
    sim.putCardOnReader(card);
    sim.takeCardOff();
    sim.setModel(300, 1.3, 0);
    sim.removeCard(card);
    EXPECT_EQ(calls, 9);
    sim.setOnChange(nullptr);
    sim.takeCardOff();
    EXPECT_EQ(calls, 9);
}

TEST_F(SimTimingTest, RemovingACardKeepsTheReaderOnTheSameCard)
{
    const size_t second = sim.addBlankCard(), third = sim.addBlankCard();
    const uint32_t serial = sim.card(third).serial();
    sim.putCardOnReader(third);
    sim.removeCard(second);
    ASSERT_TRUE(sim.cardOnReader().has_value());
    EXPECT_EQ(sim.card(*sim.cardOnReader()).serial(), serial);
    sim.removeCard(*sim.cardOnReader());
    EXPECT_FALSE(sim.cardOnReader().has_value());
    EXPECT_EQ(sim.cardCount(), 1u);
    // Restored cards keep their serials; new ones never take one of them.
    std::vector<MifareCard> cards{MifareCard(0x5A3C7E01), MifareCard(0x5B3F8308)};
    sim.restoreCards(cards, size_t{1});
    EXPECT_EQ(sim.cardOnReader(), size_t{1});
    const size_t added = sim.addBlankCard();
    EXPECT_NE(sim.card(added).serial(), 0x5A3C7E01u);
    EXPECT_NE(sim.card(added).serial(), 0x5B3F8308u);
    sim.restoreCards(cards, size_t{5});
    EXPECT_FALSE(sim.cardOnReader().has_value());
}

TEST_F(SimTimingTest, RestoreRefusesSettingsNoIssuerCouldHold)
{
    const Sim::Stored good = sim.stored();
    struct Case {
        const char *what;
        std::function<void(Sim::Stored &)> spoil;
    } cases[] = {
        {"baud rate", [](Sim::Stored &s) { s.deviceBaud = 1234; }},
        {"Block code on a trailer", [](Sim::Stored &s) { s.blockCode = 3; }},
        {"Block code out of range", [](Sim::Stored &s) { s.blockCode = 200; }},
        {"manager card too long", [](Sim::Stored &s) { s.managerCard.assign(100, '1'); }},
        {"negative model", [](Sim::Stored &s) { s.model = -1; }},
    };
    for (const Case &c : cases) {
        Sim::Stored bad = good;
        bad.managerCard = "1";
        c.spoil(bad);
        EXPECT_FALSE(sim.restore(bad)) << c.what;
        EXPECT_EQ(sim.state().managerCard, Sim::kDefaultManagerCard) << c.what;
    }
    Sim::Stored changed = good;
    changed.deviceBaud = 38400;
    changed.managerCard = "42";
    changed.blockCode = 64 + 9;
    ASSERT_TRUE(sim.restore(changed));
    EXPECT_EQ(sim.state().deviceBaud, 38400);
    EXPECT_EQ(sim.state().managerCard, "42");
    EXPECT_EQ(sim.state().blockCode, 73);
}
