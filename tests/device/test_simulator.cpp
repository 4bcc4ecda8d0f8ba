// The simulated issuer through the library interface, as the program drives it. The clock is
// the manual one, so card waits cost no time and a card can be presented in the middle of one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HolderRecordPrinter.h"
#include "device/DeviceSession.h"
#include "device/simulator/SimulatedIssuer.h"

namespace {

using Sim = SimulatedIssuer;
// The code the simulator starts with. Tests present it as the current code and also parse it into
// a card key, because the issuer opens card sectors with its security code.
const char *const kCode = Sim::kDefaultSecurityCode;
// Two characters of two bytes each, written as escapes so that the bytes do not depend on the
// encoding of this source file.
const char *const kZhangSan = "\xD5\xC5\xC8\xFD"; // GB2312

// Holds one simulator and its clock for each test; gtest builds a new fixture every time, so
// settings, cards and slept time do not carry over between tests. The helpers wrap the library
// calls, and most tests start with connect().
class SimulatorTest : public ::testing::Test {
protected:
    // Opens the port and then calls the machine. Both steps are needed: with the port open but the
    // machine not called, commands fail with ErrNotConnected. An ASSERT that fails here leaves
    // only this helper, not the test that called it.
    void connect()
    {
        h = sim.OpenCommPort(1, 9600);
        ASSERT_TRUE(IsValidHandle(h));
        ASSERT_TRUE(sim.CallClock(h, 1));
    }

    // Gives the code of the latest failure. A success does not reset it, so it says something
    // about a call only when asked right after that call has failed.
    int32_t lastError() { return sim.GetRecentErrCode(); }

    // Takes the Block code first and the buffer second, the reverse of the library call. A code is
    // the block number 0 to 63, plus 64 to open the block with key B instead of key A.
    bool readBlock(int32_t code, MifareCard::Block &out) { return sim.ReadCardMessage(h, out.data(), code); }

    // Reads the whole record through the extended call, for the group position given, and returns
    // it as one value that can be compared with what was written.
    HolderRecord readRecordEx(int32_t groupPos)
    {
        HolderRecord r;
        char cardNo[50], name[50], pwd[50];
        // Set before the call because the position goes in and out through the same pointer: it
        // selects the group entry to read and comes back in the record.
        r.groupPos = groupPos;
        // EXPECT and not ASSERT, since gtest's ASSERT macros can be used only in functions
        // returning void.
        EXPECT_TRUE(sim.ReadICCardEx(h, cardNo, name, pwd, &r.money, &r.times, &r.r[0], &r.r[1], &r.r[2], &r.r[3],
                                     &r.r[4], &r.groupPos, &r.groupId, &r.style))
            << lastError();
        r.cardNo = cardNo;
        r.name = name;
        r.overPwd = pwd;
        return r;
    }

    // Writes every field of the record, including overPwd and the five r values that
    // writeRecordAll has no parameters for.
    bool writeRecordEx(const HolderRecord &r)
    {
        return sim.WriteICCardEx(h, r.cardNo.c_str(), r.name.c_str(), r.overPwd.c_str(), r.money, r.times, r.r[0],
                                 r.r[1], r.r[2], r.r[3], r.r[4], r.groupPos, r.groupId, r.style, 0);
    }

    // Writes through the older call. It has no place for overPwd and r, so the values already on
    // the card have to survive it.
    bool writeRecordAll(const HolderRecord &r)
    {
        return sim.WriteAllICCard(h, r.cardNo.c_str(), r.name.c_str(), r.money, r.times, r.groupPos, r.groupId,
                                  r.style, 0);
    }

    // Declared before sim because members are initialised in order of declaration and sim is built
    // from it. The test keeps its own pointer, so it can read the slept time and act in the middle
    // of a wait.
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    Sim sim{clock};
    int32_t h = 0;
};

// --- port, machine number, baud rate -------------------------------------------------------

TEST_F(SimulatorTest, AnswersOnlyOnItsPortMachineNumberAndBaudRate)
{
    // Each failing row differs from the first in one value only. The error is compared just for
    // rows that fail to open or to answer, so the one in the first row is not looked at.
    struct Case {
        int32_t port, baud, machine;
        bool opens, answers;
        int32_t error;
    } cases[] = {
        {1, 9600, 1, true, true, Sim::ErrNone},
        {2, 9600, 1, false, false, Sim::ErrPortUnavailable},
        {0, 9600, 1, false, false, Sim::ErrPortUnavailable},
        {1, 19200, 1, true, false, Sim::ErrNoAnswer},
        {1, 9600, 2, true, false, Sim::ErrNoAnswer},
        {1, 9600, 0xFF, true, false, Sim::ErrNoAnswer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "COM" << c.port << " " << c.baud << " machine " << c.machine);
        int32_t handle = sim.OpenCommPort(c.port, c.baud);
        EXPECT_EQ(IsValidHandle(handle), c.opens);
        // Nothing was opened, so there is no machine to call and no handle to close.
        if (handle == -1) {
            EXPECT_EQ(lastError(), c.error);
            continue;
        }
        EXPECT_EQ(sim.CallClock(handle, c.machine), c.answers);
        if (!c.answers) {
            EXPECT_EQ(lastError(), c.error);
        }
        EXPECT_EQ(sim.state().connected, c.answers);
        // The port takes one opener at a time, so without this close the next row would fail with
        // ErrPortUnavailable for the wrong reason.
        sim.CloseHandle(handle);
        EXPECT_FALSE(sim.state().portOpen);
    }
}

TEST_F(SimulatorTest, PortIsHeldUntilClosedOrDisconnected)
{
    connect();
    EXPECT_EQ(sim.OpenCommPort(1, 9600), -1) << "in use";
    EXPECT_EQ(lastError(), Sim::ErrPortUnavailable);

    // Disconnecting also releases the port, which is why it can be opened again below without a
    // CloseHandle.
    EXPECT_TRUE(sim.DisConnectClock(h));
    EXPECT_FALSE(sim.SetClientCode(h, 2)) << "a handle is dead after the disconnect";
    EXPECT_EQ(lastError(), Sim::ErrNotConnected);

    int32_t second = sim.OpenCommPort(1, 9600);
    ASSERT_TRUE(IsValidHandle(second));
    EXPECT_NE(second, h) << "a new handle, so a stale one can never reach the new connection";
    sim.CloseHandle(h); // stale: must not close the new port
    EXPECT_TRUE(sim.state().portOpen);
    sim.CloseHandle(second);
    EXPECT_TRUE(IsValidHandle(sim.OpenCommPort(1, 9600)));
}

TEST_F(SimulatorTest, NothingAnswersBeforeTheMachineIsCalled)
{
    // Opened by hand, because connect() would call the machine as well.
    h = sim.OpenCommPort(1, 9600);
    char text[100];
    EXPECT_FALSE(sim.ReadManagerCard(h, text));
    EXPECT_EQ(lastError(), Sim::ErrNotConnected);
    EXPECT_FALSE(sim.DisConnectClock(h)) << "the machine never answered";
    EXPECT_FALSE(sim.state().portOpen) << "the port is let go all the same";
}

TEST_F(SimulatorTest, BaudRateChangeNeedsThePortToFollow)
{
    connect();
    // An unsupported rate is refused and the issuer stays at 9600, so the connection goes on
    // working for the steps below.
    EXPECT_FALSE(sim.SetClockBaudRate(h, 28800));
    EXPECT_EQ(lastError(), Sim::ErrBadArgument);
    EXPECT_FALSE(sim.SetClockBaudRate(h, 0));
    EXPECT_EQ(sim.state().deviceBaud, 9600);

    // The issuer and the port each have a rate of their own. This call moves the issuer to 19200
    // and still succeeds, but the next command gets no answer until SetPortPara moves the port to
    // 19200 too.
    ASSERT_TRUE(sim.SetClockBaudRate(h, 19200));
    EXPECT_FALSE(sim.SetClientCode(h, 2)) << "the port still runs at 9600";
    EXPECT_EQ(lastError(), Sim::ErrNoAnswer);

    sim.SetPortPara(h, 19200, 255, 255, 255);
    EXPECT_TRUE(sim.SetClientCode(h, 2));
    EXPECT_EQ(sim.state().portBaud, 19200);

    // The rate belongs to the issuer and outlives the connection: a port reopened at 9600 meets
    // silence, one reopened at 19200 is answered.
    ASSERT_TRUE(sim.DisConnectClock(h));
    h = sim.OpenCommPort(1, 9600);
    EXPECT_FALSE(sim.CallClock(h, 1)) << "the issuer keeps its new rate";
    sim.CloseHandle(h);
    h = sim.OpenCommPort(1, 19200);
    EXPECT_TRUE(sim.CallClock(h, 1));
}

// --- the connection routines against the simulator -----------------------------------------

TEST_F(SimulatorTest, ConnectDeviceFindsTheModelOrIsToldIt)
{
    // Collects failures over the whole test. It must still be empty after the three successful
    // connects, so that the first failure is its only entry.
    std::vector<ConnectFailure> reports;
    auto report = [&](ConnectFailure f) { reports.push_back(f); };
    // Makes a new session for each connect, so that a model or version found earlier cannot pass
    // for a result of the next one.
    auto com1 = [] {
        TDeviceSession s;
        s.Port = 1;
        s.BaudRate = 9600;
        s.ClockId = 1;
        return s;
    };

    TDeviceSession s = com1();
    // A model of 0 asks ConnectDevice to find the model itself; another number is taken as given.
    ASSERT_TRUE(ConnectDevice(s, sim, 0, report));
    EXPECT_EQ(s.Model, Sim::kDefaultModel);
    EXPECT_TRUE(IsExtendedModel(s.Model)) << "a newcomer gets the extended card paths";
    EXPECT_DOUBLE_EQ(s.Version, Sim::kDefaultVersion);
    EXPECT_TRUE(DisconnectDevice(s, sim));

    sim.setModel(300, 1.1, 2);
    s = com1();
    ASSERT_TRUE(ConnectDevice(s, sim, 0, report));
    EXPECT_EQ(s.Model, 300);
    EXPECT_FALSE(IsExtendedModel(s.Model));
    EXPECT_EQ(s.ModelFlag, 2);
    EXPECT_TRUE(DisconnectDevice(s, sim));

    s = com1();
    // The simulator is still set to model 300, so finding 330 in the library's state shows that
    // the number given was used and not the one the issuer reports. Version 1.3 and flag 1 come
    // with it.
    ASSERT_TRUE(ConnectDevice(s, sim, 330, report));
    EXPECT_EQ(sim.state().libraryModel, 330);
    EXPECT_DOUBLE_EQ(sim.state().libraryVersion, 1.3);
    EXPECT_EQ(sim.state().libraryFlag, 1);
    CloseDevicePort(s, sim);
    EXPECT_FALSE(sim.state().portOpen);
    EXPECT_TRUE(reports.empty());

    // With model 0 the issuer answers but cannot be identified, which is reported differently from
    // silence.
    sim.setModel(0, 0, 0);
    s = com1();
    EXPECT_FALSE(ConnectDevice(s, sim, 0, report));
    EXPECT_EQ(reports, std::vector<ConnectFailure>{ConnectFailure::ModelUnknown});
    EXPECT_FALSE(sim.state().portOpen) << "a failed connect gives the port back";

    s = com1();
    s.ClockId = 2;
    EXPECT_FALSE(ConnectDevice(s, sim, 0, report));
    // Only the last entry is checked, because the list still holds the ModelUnknown from before.
    EXPECT_EQ(reports.back(), ConnectFailure::NoAnswer);
    s = com1();
    // The simulator's model is still 0, but this connect succeeds because it is told 310 and has
    // nothing to find.
    EXPECT_TRUE(ConnectDevice(s, sim, 310, report)) << "the port was given back after the silent machine";
}

// --- issuer settings -----------------------------------------------------------------------

TEST_F(SimulatorTest, SecurityCodeChangesOnlyWithTheCurrentOne)
{
    connect();
    EXPECT_TRUE(sim.SetSecurityCode(h, kCode, kCode)) << "what a connection does with the device password";

    // Both codes are well formed and only the current one is wrong, so the error is
    // ErrWrongSecurityCode. The malformed codes below give ErrBadArgument instead.
    EXPECT_FALSE(sim.SetSecurityCode(h, "000000000000", "111111111111"));
    EXPECT_EQ(lastError(), Sim::ErrWrongSecurityCode);
    // In turn: a current code of 11 digits, a new code with a letter that is no hex digit, one of
    // 13 digits, and an empty one. A code has exactly 12 hex digits.
    for (auto bad : {std::pair<const char *, const char *>{"3A5C7E91B2D", "111111111111"},
                     {kCode, "11111111111G"},
                     {kCode, "1111111111111"},
                     {kCode, ""}}) {
        EXPECT_FALSE(sim.SetSecurityCode(h, bad.first, bad.second)) << bad.second;
        EXPECT_EQ(lastError(), Sim::ErrBadArgument);
    }
    EXPECT_EQ(sim.state().securityCode, kCode);

    ASSERT_TRUE(sim.SetSecurityCode(h, "3a5c7e91b2d4", "00112233aabb")) << "hex digits in either case";
    // The code is kept in upper case however it was typed.
    EXPECT_EQ(sim.state().securityCode, "00112233AABB");
    MifareCard::Block b;
    // Changing the code changes only the key the issuer presents. The card on the reader is not
    // rewritten, so the two no longer match.
    EXPECT_FALSE(readBlock(1, b)) << "the card still has the old keys";
    EXPECT_EQ(lastError(), Sim::ErrAuthFailed);
}

TEST_F(SimulatorTest, ClockModeAndManagerCard)
{
    connect();
    int32_t mode = 0, a = 0, b = 0;
    ASSERT_TRUE(sim.ReadClockMode(h, &mode, &a, &b));
    EXPECT_EQ(mode & 7, 7);
    // Clears the three low bits and hands the rest back as read, so the second read shows both
    // that the change was kept and that the other bits were left alone.
    sim.SetClockMode(h, mode & ~7, a, b);
    int32_t again = 0;
    ASSERT_TRUE(sim.ReadClockMode(h, &again, &a, &b));
    EXPECT_EQ(again, mode & ~7);
    sim.setClockModeReadable(false);
    EXPECT_FALSE(sim.ReadClockMode(h, &again, &a, &b));
    EXPECT_EQ(lastError(), Sim::ErrClockModeUnavailable);

    char text[100];
    ASSERT_TRUE(sim.ReadManagerCard(h, text));
    EXPECT_STREQ(text, Sim::kDefaultManagerCard);
    // An empty number is allowed. The longest one, 99 characters, fills the 100-byte buffer
    // exactly once the terminator is added.
    for (std::string card : {std::string("A-77"), std::string(), std::string(99, '9')}) {
        ASSERT_TRUE(sim.SetManagerCard(h, card.c_str()));
        ASSERT_TRUE(sim.ReadManagerCard(h, text));
        EXPECT_EQ(text, card);
    }
    EXPECT_FALSE(sim.SetManagerCard(h, std::string(100, '9').c_str())) << "the reply buffer holds 99";
    EXPECT_EQ(lastError(), Sim::ErrBadArgument);
}

// Codes 66 and 68 are blocks 2 and 4 with key B. Refused are block 0, also as 64 with key B, the
// sector trailers 3, 7 and 63, and values outside 0 to 127.
TEST_F(SimulatorTest, ClientCodeMustNameADataBlock)
{
    connect();
    for (int32_t code : {1, 2, 4, 62, 66, 68})
        EXPECT_TRUE(sim.SetClientCode(h, code)) << code;
    EXPECT_EQ(sim.state().blockCode, 68);
    for (int32_t code : {0, 3, 7, 63, 64, 128, -1}) {
        EXPECT_FALSE(sim.SetClientCode(h, code)) << code;
        EXPECT_EQ(lastError(), Sim::ErrBadArgument);
    }
    // A refused code leaves the last accepted one in force.
    EXPECT_EQ(sim.state().blockCode, 68);
}

// --- cards and blocks ----------------------------------------------------------------------

TEST_F(SimulatorTest, BlocksAuthenticateWithTheKeyTheBlockCodeNames)
{
    connect();
    MifareCard::Key other{1, 2, 3, 4, 5, 6}, code;
    ASSERT_TRUE(Sim::parseKey(kCode, code));
    sim.putCardOnReader(sim.addCard(code, other)); // key A right, key B wrong

    const MifareCard::Block data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Block 21 is block 1 of sector 5. Code 21 opens it with key A, which matches; code 85 names
    // the same block with key B, which does not.
    ASSERT_TRUE(sim.WriteCardMessage(h, data.data(), 21));
    MifareCard::Block back{};
    ASSERT_TRUE(readBlock(21, back));
    EXPECT_EQ(back, data);

    EXPECT_FALSE(readBlock(21 + 64, back));
    EXPECT_EQ(lastError(), Sim::ErrAuthFailed);
    EXPECT_FALSE(sim.WriteCardMessage(h, MifareCard::Block{}.data(), 21 + 64));
    EXPECT_EQ(lastError(), Sim::ErrAuthFailed);
    // Looks at the card's memory directly, without authentication, to show that the refused write
    // of zeros left the data in place.
    EXPECT_EQ(sim.rawCard(*sim.cardOnReader())[21], data);

    EXPECT_FALSE(readBlock(21 | 128, back)) << "bits above the key flag are no Block code";
    EXPECT_EQ(lastError(), Sim::ErrBadArgument);
}

TEST_F(SimulatorTest, ManufacturerBlockIsRefused)
{
    connect();
    // A new simulator already has a card on the reader, so there is an index to take without
    // adding one.
    const size_t card = *sim.cardOnReader();
    const auto before = sim.rawCard(card)[0];
    MifareCard::Block b{};
    EXPECT_FALSE(sim.WriteCardMessage(h, b.data(), 0));
    EXPECT_EQ(lastError(), Sim::ErrBlockRefused);
    EXPECT_EQ(sim.rawCard(card)[0], before);
    // The refusal concerns writing only; the same block reads normally.
    ASSERT_TRUE(readBlock(0, b));
    EXPECT_EQ(b, before);
}

TEST_F(SimulatorTest, FreshCardOpensOnlyWithItsFactoryKeys)
{
    connect();
    sim.putCardOnReader(sim.addBlankCard());
    MifareCard::Block b{};
    EXPECT_FALSE(readBlock(4, b));
    EXPECT_EQ(lastError(), Sim::ErrAuthFailed);
    // Makes the issuer present the factory key. The card itself is not touched between the failed
    // read and the one that works.
    ASSERT_TRUE(sim.SetSecurityCode(h, kCode, "FFFFFFFFFFFF"));
    EXPECT_TRUE(readBlock(4, b));
}

TEST_F(SimulatorTest, EveryCardOperationWithoutACardGivesEightAfterTheTimeOut)
{
    connect();
    sim.takeCardOff();
    char t1[50], t2[50], t3[50];
    int32_t v[12];
    int64_t serial;
    uint8_t block[16] = {};
    // The arguments are all acceptable, so the missing card is the only reason to fail; a bad
    // argument would give ErrBadArgument without any wait. The lambdas share the buffers above,
    // whose contents are not checked.
    const std::vector<std::pair<const char *, std::function<bool()>>> ops = {
        {"ReadCardMessage", [&] { return sim.ReadCardMessage(h, block, 1); }},
        {"WriteCardMessage", [&] { return sim.WriteCardMessage(h, block, 1); }},
        {"WriteICCardPassWord",
         [&] { return sim.WriteICCardPassWord(h, "3AAEBB53B7AB417FF200FD0DAEF6EAA2", 3); }},
        {"ReadICCardSerialNo", [&] { return sim.ReadICCardSerialNo(h, &serial, 1); }},
        {"ReadICCard", [&] { return sim.ReadICCard(h, t1, t2, &v[0], &v[1], &v[2]); }},
        {"ReadICCardEx",
         [&] {
             return sim.ReadICCardEx(h, t1, t2, t3, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                                     &v[9]);
         }},
        {"WriteAllICCard", [&] { return sim.WriteAllICCard(h, "1", "", 0, 0, -1, 0, 830, 0); }},
        {"WriteICCardEx", [&] { return sim.WriteICCardEx(h, "1", "", "", 0, 0, 0, 0, 0, 0, 0, -1, 0, 830, 0); }},
        {"WriteCardManyGroupChecks", [&] { return sim.WriteCardManyGroupChecks(h, "1", 4); }},
        {"ReadCardManyGroupChecks", [&] { return sim.ReadCardManyGroupChecks(h, t1, 50, 4); }},
    };
    uint64_t before = clock->totalSleptMs();
    for (const auto &op : ops) {
        EXPECT_FALSE(op.second()) << op.first;
        EXPECT_EQ(lastError(), kErrNoCard) << op.first;
        EXPECT_EQ(clock->totalSleptMs() - before, uint64_t(Sim::kDefaultCardTimeoutMs)) << op.first;
        // Restarts the measurement, so each operation is held to exactly one time-out of its own.
        before = clock->totalSleptMs();
    }
}

TEST_F(SimulatorTest, CardTimeOutIsSettableAndACardPresentedMeanwhileIsUsed)
{
    connect();
    // The index stays valid while the card is off the reader, which lets the hook below put the
    // same card back.
    const size_t card = *sim.cardOnReader();
    sim.takeCardOff();
    // With a time-out of 0 the call fails at once and does not sleep.
    sim.SetPortRWCardTimeOut(h, 0);
    MifareCard::Block b{};
    EXPECT_FALSE(readBlock(1, b));
    EXPECT_EQ(clock->totalSleptMs(), 0u);

    sim.SetPortRWCardTimeOut(h, 5000);
    EXPECT_EQ(sim.state().cardTimeoutMs, 5000);
    // Runs during the clock's sleeps, inside the read below. The card appears once the clock
    // reaches 1200 ms, so the read must look for a card repeatedly and stop waiting when it finds
    // one, well before the 5000 ms are over.
    clock->setOnSleep([&](uint64_t now) {
        if (now >= 1200)
            sim.putCardOnReader(card);
    });
    EXPECT_TRUE(readBlock(1, b));
    EXPECT_GE(clock->totalSleptMs(), 1200u);
    EXPECT_LT(clock->totalSleptMs(), 5000u);
}

TEST_F(SimulatorTest, TrailerWriteChangesTheKeysTheIssuerMustUse)
{
    connect();
    const size_t card = *sim.cardOnReader();
    // A trailer is 32 hex digits: 12 for key A, 8 for the access bytes and 12 for key B.
    const std::string newTrailer = "A1A2A3A4A5A6FF078069B1B2B3B4B5B6";

    // Refused texts and blocks leave the card as it was.
    const auto before = sim.rawCard(card);
    // In turn: 31 digits, a character that is no hex digit, a block that is no trailer, and access
    // bytes that contradict themselves. Each access bit is stored a second time inverted: 81 in
    // the third byte sets a bit that the first byte, FF, says is clear, while 80 agrees with it.
    for (auto bad : {std::pair<const char *, int32_t>{"A1A2A3A4A5A6FF078069B1B2B3B4B5B", 7},
                     {"A1A2A3A4A5A6FF078069B1B2B3B4B5BZ", 7},
                     {newTrailer.c_str(), 6},
                     {"A1A2A3A4A5A6FF078169B1B2B3B4B5B6", 7}}) {
        EXPECT_FALSE(sim.WriteICCardPassWord(h, bad.first, bad.second)) << bad.first;
        EXPECT_EQ(lastError(), Sim::ErrBadArgument);
    }
    EXPECT_FALSE(sim.WriteICCardPassWord(h, newTrailer.c_str(), 7 + 64)) << "a transport trailer obeys key A only";
    EXPECT_EQ(lastError(), Sim::ErrBlockRefused);
    EXPECT_EQ(sim.rawCard(card), before);

    // Block 7 is the trailer of sector 1, so blocks 4 to 7 now need the new key A. The issuer
    // still presents the old one, and block 4 fails while block 8 in sector 2 opens.
    ASSERT_TRUE(sim.WriteICCardPassWord(h, newTrailer.c_str(), 7));
    MifareCard::Block b{};
    EXPECT_FALSE(readBlock(4, b));
    EXPECT_EQ(lastError(), Sim::ErrAuthFailed);
    EXPECT_TRUE(readBlock(8, b)) << "other sectors keep their keys";

    ASSERT_TRUE(sim.SetSecurityCode(h, kCode, "a1a2a3a4a5a6"));
    ASSERT_TRUE(readBlock(7, b));
    // The six bytes of key A read as zeros; the access bytes and key B come back as written.
    const MifareCard::Block expected = {0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    EXPECT_EQ(b, expected) << "key A never reads back";
}

TEST_F(SimulatorTest, SerialNumbersAreTheCardsOwn)
{
    connect();
    int64_t first = 0, second = 0;
    ASSERT_TRUE(sim.ReadICCardSerialNo(h, &first, 1));
    EXPECT_EQ(first, int64_t(sim.card(*sim.cardOnReader()).serial()));
    sim.putCardOnReader(sim.addBlankCard());
    ASSERT_TRUE(sim.ReadICCardSerialNo(h, &second, 1)) << "no key is needed for the serial";
    EXPECT_NE(first, second);
    // The last argument has to be acceptable even though a card is present: 1 works above, 0 is
    // refused.
    EXPECT_FALSE(sim.ReadICCardSerialNo(h, &second, 0));
    EXPECT_EQ(lastError(), Sim::ErrBadArgument);
}

// --- holder records ------------------------------------------------------------------------

struct RecordCase {
    // Becomes the last part of the test's name, so it must be unique and made of characters gtest
    // accepts there, without spaces.
    const char *what;
    int32_t blockCode; // applied with SetClientCode
    bool extended;     // WriteICCardEx, else WriteAllICCard
};

// Joins the fixture's helpers with a RecordCase, so each test below runs once per case with a
// simulator of its own.
class HolderRecordRoundTrip : public SimulatorTest, public ::testing::WithParamInterface<RecordCase> {};

// Writes a first record through the extended call, then the one under test through the path of the
// case, reads it back both ways, and finally compares every block of the card with its state
// before either write.
TEST_P(HolderRecordRoundTrip, WhatIsWrittenReadsBackThroughBothReads)
{
    const RecordCase &c = GetParam();
    connect();
    ASSERT_TRUE(sim.SetClientCode(h, c.blockCode));
    // Drops the key flag and divides by the four blocks of a sector: 5 gives sector 1, 66 gives 2
    // / 4 = 0, and 70 gives 6 / 4 = 1.
    const int sector = (c.blockCode & 63) / 4;
    const auto before = sim.rawCard(*sim.cardOnReader());

    // What the card held before, for the fields the older write does not carry.
    HolderRecord earlier;
    earlier.overPwd = "42";
    earlier.r[0] = 9, earlier.r[1] = 8, earlier.r[2] = 7, earlier.r[3] = 6, earlier.r[4] = 5;
    // Written with the extended call in every case, because the older one could not put these
    // fields on the card.
    ASSERT_TRUE(writeRecordEx(earlier)) << lastError();

    HolderRecord rec;
    rec.cardNo = "1048575";
    rec.name = kZhangSan;
    // The largest amount accepted; 65536 is refused in the test of values outside the format.
    rec.money = 65535;
    rec.times = 12;
    rec.groupPos = 3;
    rec.groupId = 200;
    rec.style = 690;
    if (c.extended) {
        rec.overPwd = "123.45";
        rec.r[0] = 1, rec.r[1] = 2, rec.r[2] = 3, rec.r[3] = 4, rec.r[4] = 255;
    } else {
        // The older write must leave these fields alone, so the record expected back carries the
        // earlier values.
        rec.overPwd = earlier.overPwd;
        std::copy(earlier.r, earlier.r + 5, rec.r);
    }
    ASSERT_TRUE(c.extended ? writeRecordEx(rec) : writeRecordAll(rec)) << lastError();

    char cardNo[50], name[50];
    // Start values that differ from what was written, so an output the call leaves unset shows up.
    int32_t money = -1, times = -1, style = -1;
    ASSERT_TRUE(sim.ReadICCard(h, cardNo, name, &money, &times, &style));
    EXPECT_STREQ(cardNo, rec.cardNo.c_str());
    EXPECT_STREQ(name, rec.name.c_str());
    EXPECT_EQ(money, rec.money);
    EXPECT_EQ(times, rec.times);
    EXPECT_EQ(style, rec.style);

    EXPECT_EQ(readRecordEx(3), rec);
    // The group was stored for position 3 only, so asking for position 4 yields group 0 from the
    // same card.
    HolderRecord otherPosition = readRecordEx(4);
    EXPECT_EQ(otherPosition.groupPos, 4) << "the position asked for comes back as it went in";
    EXPECT_EQ(otherPosition.groupId, 0);

    // Only the record's own blocks changed: never the sector's block 0 (the group block), unless
    // the record starts there, and nothing outside the sector.
    const auto after = sim.rawCard(*sim.cardOnReader());
    for (int b = 0; b < MifareCard::kBlockCount; ++b) {
        // For code 5 only blocks 5 and 6 may change: 4 is the group block and 7 the trailer. For
        // code 4 the record starts at block 4, so 4, 5 and 6 may change.
        const bool mayChange =
            b / 4 == sector && b % 4 != 3 && (b % 4 != 0 || (c.blockCode & 63) == b);
        if (!mayChange) {
            EXPECT_EQ(after[b], before[b]) << "block " << b;
        }
    }
}

// Covers both writes with key A and key B, in sectors 0 and 1. The lambda at the end names each
// run after its case instead of a number.
INSTANTIATE_TEST_SUITE_P(Paths, HolderRecordRoundTrip,
                         ::testing::Values(RecordCase{"DefaultBlockOlderModels", 2, false},
                                           RecordCase{"DefaultBlockNewerModels", 2, true},
                                           RecordCase{"Sector1Block1", 5, true},
                                           RecordCase{"Sector1Block0", 4, false},
                                           RecordCase{"KeyB", 66, true}, RecordCase{"KeyBOlder", 66 + 4, false}),
                         [](const ::testing::TestParamInfo<RecordCase> &info) { return info.param.what; });

TEST_F(SimulatorTest, RecordValuesOutsideTheCardFormatAreRefusedAndNothingIsWritten)
{
    connect();
    const auto before = sim.rawCard(*sim.cardOnReader());
    // Each write has one unacceptable value, mostly just past its limit: 65536 after 65535,
    // position 17 after 16, and 256 after 255. A password takes six characters, digits and a
    // point, as in 123.45. An empty name is accepted but a null one is not.
    struct Case {
        const char *what;
        std::function<bool()> write;
    } cases[] = {
        {"money", [&] { return sim.WriteAllICCard(h, "1", "", 65536, 0, -1, 0, 830, 0); }},
        {"negative money", [&] { return sim.WriteAllICCard(h, "1", "", -1, 0, -1, 0, 830, 0); }},
        {"times", [&] { return sim.WriteAllICCard(h, "1", "", 0, 70000, -1, 0, 830, 0); }},
        {"group position", [&] { return sim.WriteAllICCard(h, "1", "", 0, 0, 17, 0, 830, 0); }},
        {"group id", [&] { return sim.WriteAllICCard(h, "1", "", 0, 0, 3, 256, 830, 0); }},
        {"R5", [&] { return sim.WriteICCardEx(h, "1", "", "", 0, 0, 0, 0, 0, 0, 256, -1, 0, 830, 0); }},
        {"long password", [&] { return sim.WriteICCardEx(h, "1", "", "1234567", 0, 0, 0, 0, 0, 0, 0, -1, 0, 830, 0); }},
        {"letter in password", [&] { return sim.WriteICCardEx(h, "1", "", "12a", 0, 0, 0, 0, 0, 0, 0, -1, 0, 830, 0); }},
        {"no name", [&] { return sim.WriteAllICCard(h, "1", nullptr, 0, 0, -1, 0, 830, 0); }},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(lastError(), Sim::ErrBadArgument) << c.what;
    }
    // Compares the whole card once after all the refusals, so a single stray write by any of them
    // would show.
    EXPECT_EQ(sim.rawCard(*sim.cardOnReader()), before);
    EXPECT_EQ(clock->totalSleptMs(), 0u);
}

TEST_F(SimulatorTest, ManyToManyPositionKeepsNoEntryInTheRecord)
{
    connect();
    // Position 16 is the highest one accepted.
    ASSERT_TRUE(sim.WriteAllICCard(h, "7", "", 0, 0, 16, 0, 830, 0));
    EXPECT_EQ(readRecordEx(16).groupId, 0);
    EXPECT_EQ(readRecordEx(-1).groupPos, -1);
}

TEST_F(SimulatorTest, ClearedInformationBlockReadsAsAnEmptyRecord)
{
    connect();
    ASSERT_TRUE(sim.WriteAllICCard(h, "123", kZhangSan, 500, 2, -1, 0, 830, 0));
    const uint8_t zeros[16] = {};
    // The record starts at block 2 under the Block code in force here, so this wipes its first
    // block behind the record calls' back.
    ASSERT_TRUE(sim.WriteCardMessage(h, zeros, 2)); // the information-block clear
    // Filled with values no empty record has, so the checks below prove that the call wrote its
    // outputs.
    char cardNo[50] = "x", name[50] = "x";
    int32_t money = -1, times = -1, style = -1;
    ASSERT_TRUE(sim.ReadICCard(h, cardNo, name, &money, &times, &style))
        << "a readable card, so the extended write can go on";
    EXPECT_STREQ(cardNo, "");
    EXPECT_EQ(money, 0);
    EXPECT_EQ(style, 0);
    // Position -1 comes back as -1, which lets the result equal a default record.
    EXPECT_EQ(readRecordEx(-1), HolderRecord{});
}

TEST_F(SimulatorTest, RecordOnACardTheIssuerCannotOpenFailsWithAuthentication)
{
    connect();
    // The blank card has the factory keys, which the issuer's code does not match.
    sim.putCardOnReader(sim.addBlankCard());
    const auto before = sim.rawCard(*sim.cardOnReader());
    EXPECT_FALSE(sim.WriteAllICCard(h, "1", "", 0, 0, -1, 0, 830, 0));
    EXPECT_EQ(lastError(), Sim::ErrAuthFailed);
    EXPECT_EQ(sim.rawCard(*sim.cardOnReader()), before);
}

TEST_F(SimulatorTest, ManyToManyGroupBlockRoundTrip)
{
    connect();
    // The text goes into block 4, the first block of sector 1, which record writes starting at
    // block 5 leave alone.
    ASSERT_TRUE(sim.WriteCardManyGroupChecks(h, "1,5,9", 4));
    char text[50];
    ASSERT_TRUE(sim.ReadCardManyGroupChecks(h, text, 50, 4));
    EXPECT_STREQ(text, "1,5,9");
    // A size of 3 leaves room for two characters and the terminator.
    ASSERT_TRUE(sim.ReadCardManyGroupChecks(h, text, 3, 4 + 64)) << "key B opens it too";
    EXPECT_STREQ(text, "1,") << "cut to the buffer's size";

    // Sixteen characters fill the block completely, with no room for a terminator on the card, yet
    // the text read back must still be terminated. One character more is refused below.
    ASSERT_TRUE(sim.WriteCardManyGroupChecks(h, "0123456789ABCDEF", 4));
    ASSERT_TRUE(sim.ReadCardManyGroupChecks(h, text, 50, 4));
    EXPECT_STREQ(text, "0123456789ABCDEF");

    EXPECT_FALSE(sim.WriteCardManyGroupChecks(h, "0123456789ABCDEFG", 4));
    EXPECT_EQ(lastError(), Sim::ErrBadArgument);
    EXPECT_FALSE(sim.WriteCardManyGroupChecks(h, "1", 7)) << "a trailer is no group block";
    EXPECT_EQ(lastError(), Sim::ErrBadArgument);
    EXPECT_FALSE(sim.ReadCardManyGroupChecks(h, text, 0, 4));
}

TEST_F(SimulatorTest, RecentErrorCodeIsTheLastFailure)
{
    EXPECT_EQ(lastError(), Sim::ErrNone);
    connect();
    MifareCard::Block b{};
    sim.takeCardOff();
    // Makes the read without a card fail at once instead of waiting.
    sim.SetPortRWCardTimeOut(h, 0);
    EXPECT_FALSE(readBlock(1, b));
    EXPECT_EQ(lastError(), kErrNoCard);
    // Index 0 is the card the simulator started with; taking it off the reader did not remove it
    // from the list.
    sim.putCardOnReader(0);
    EXPECT_TRUE(readBlock(1, b));
    EXPECT_EQ(lastError(), kErrNoCard) << "a success leaves it";
}

} // namespace
