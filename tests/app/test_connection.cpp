// Connecting to and disconnecting from the issuer through the window's two actions.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "platform/TL_Consts.h"
#include "device/simulator/SimulatedIssuer.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrEq;

namespace {

// Runs the window's connect and disconnect actions and checks the device calls they make, the
// boxes they raise and the session they leave. All tests but the last two use a mock: SetUp writes
// the model list, makes the window and installs default answers, and a test then replaces what it
// looks at before it connects. Expectations are set before the action that should meet them. The
// parameterised suites run one test body over a table of cases. The last two tests use the
// simulated issuer and read the outcome from its state.
constexpr int32_t kHandle = 77;
// These two differ and one is negative, so swapped arguments or a lost sign on the way back to
// SetClockMode would fail the match.
constexpr int32_t kModeA = 0x1234;
constexpr int32_t kModeB = -5;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

class Connection : public WindowFixture {
  protected:
    // The list is on disk before makeWindow, as tests then choose its names in the window. Clock
    // mode 0x08 has its three lowest bits clear, so a default connect has no mode to change.
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Two names that differ only in case: a choice by name takes the first of them.
        writeFile("Models.ini", "TL-310A=310\r\nTL-300=100\r\nALT=12\r\nalt=99\r\nBad=abc\r\n");
        makeWindow();
        issuerAnswers(310, 1.5, 0, 0x08);
    }

    // A device that answers everything; tests override what they look at.
    void issuerAnswers(int32_t model, double version, int32_t flag, int32_t clockMode)
    {
        issuerConnects(kHandle);
        issuerIsModel(model, version, flag);
        // Argument 0 is the handle, so the outputs start at index 1. The newest matching ON_CALL
        // wins, so a test can call issuerAnswers again to replace these answers.
        ON_CALL(mock, ReadClockMode)
            .WillByDefault(
                DoAll(SetArgPointee<1>(clockMode), SetArgPointee<2>(kModeA), SetArgPointee<3>(kModeB), Return(true)));
    }

    // findText compares exactly and with case, so "alt" does not select ALT. It gives -1 for a
    // missing name, and index 0 is refused too. A failed ASSERT leaves only this helper, not the
    // calling test.
    void chooseModel(const QString &name)
    {
        const int i = window->cbModel->findText(name);
        ASSERT_GT(i, 0) << name.toStdString();
        window->cbModel->setCurrentIndex(i);
    }

    void connect() { TfrmMain::Execute(window->actConnect); }
    void disconnect() { TfrmMain::Execute(window->actDisConnect); }
};

// Names the session fields by hand. A field added to the session must be added here too, or a
// value left in it would pass unnoticed.
bool isCleared(const TDeviceSession &s)
{
    return s.Handle == 0 && s.ClockId == 0 && s.Port == 0 && s.BaudRate == 0 && s.Version == 0.0 && s.Model == 0 &&
           s.ModelFlag == 0 && s.ClockMode == 0 && s.ModeA == 0 && s.ModeB == 0 && s.SavedClockMode == 0 &&
           s.BlockCode == 0 && !s.ModeReadFailed;
}

} // namespace

// The window's settings become call arguments: port index 4 gives port 5, rate index 2 gives
// 38400, and "1f" is read as hexadecimal. The model is asked for only after CallClock.
TEST_F(Connection, AutomaticModelAppliesBlockPasswordAndClockModeInOrder)
{
    window->cbComPort->setCurrentIndex(4);
    window->cbComRate->setCurrentIndex(2);
    window->edClock_id->setText(QStringLiteral("1f"));
    window->edDevicePwd->setText(QStringLiteral("0123456789AB"));
    const int32_t block = window->GetBlockCode();
    issuerAnswers(310, 1.5, 0, 0x0F);
    {
        InSequence order;
        EXPECT_CALL(mock, OpenCommPort(5, 38400));
        EXPECT_CALL(mock, SetClockModel(kHandle, 0, 1.0, 0));
        EXPECT_CALL(mock, CallClock(kHandle, 0x1F));
        EXPECT_CALL(mock, GetClockModel(kHandle, _, _, _));
        EXPECT_CALL(mock, SetClientCode(kHandle, block));
        EXPECT_CALL(mock, SetSecurityCode(kHandle, StrEq("0123456789AB"), StrEq("0123456789AB")));
        EXPECT_CALL(mock, ReadClockMode(kHandle, _, _, _));
        // The mode read is 0x0F, which is 0x08 without its three lowest bits. The full 0x0F must
        // go back before DisConnectClock, while the handle is still connected.
        EXPECT_CALL(mock, SetClockMode(kHandle, 0x08, kModeA, kModeB));
        EXPECT_CALL(mock, SetClockMode(kHandle, 0x0F, kModeA, kModeB));
        EXPECT_CALL(mock, DisConnectClock(kHandle));
    }
    // gmock tries newer expectations first, but this one matches only model 310, so the opening
    // call with model 0 still reaches the sequence above. A model reported by the device is not
    // sent back to it.
    EXPECT_CALL(mock, SetClockModel(_, 310, _, _)).Times(0);

    connect();

    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(window->stModel->text(), QStringLiteral(" TL-310AD 1.50"));
    expectConnectedLook();
    const TDeviceSession &s = window->DeviceSession;
    EXPECT_EQ(s.Port, 5);
    EXPECT_EQ(s.BaudRate, 38400);
    EXPECT_EQ(s.ClockId, 0x1F);
    EXPECT_EQ(s.Model, 310);
    EXPECT_EQ(s.BlockCode, block);
    EXPECT_FALSE(s.ModeReadFailed);

    disconnect();
    expectDisconnectedLook();
}

// With a name chosen, the model number comes from Models.ini and goes out in a second
// SetClockModel after CallClock. The 1.3 and 1 sent there also appear in the label, as "C 1.30".
TEST_F(Connection, ChosenModelIsToldToTheLibraryAndNeverAskedFor)
{
    chooseModel(QStringLiteral("alt"));
    {
        InSequence order;
        EXPECT_CALL(mock, OpenCommPort(1, 9600));
        EXPECT_CALL(mock, SetClockModel(kHandle, 0, 1.0, 0));
        EXPECT_CALL(mock, CallClock(kHandle, 1));
        EXPECT_CALL(mock, SetClockModel(kHandle, 12, 1.3, 1));
        EXPECT_CALL(mock, SetClientCode(kHandle, _));
    }
    EXPECT_CALL(mock, GetClockModel).Times(0);

    connect();

    // The first line named "alt" in any case is ALT=12.
    EXPECT_EQ(window->DeviceSession.Model, 12);
    EXPECT_TRUE(window->stModel->text().endsWith(QStringLiteral("C 1.30")));
    // The label shows ALT, the entry whose value 12 was used, although "alt" was the one selected.
    EXPECT_EQ(window->stModel->text(), QStringLiteral(" ALTC 1.30"));
    expectConnectedLook();
}

struct ModelTextCase {
    const char *name;
    int32_t model;
    int32_t flag;
    double version;
    const char *text;
};

// gtest finds this through the argument's type, so it must stay in the struct's namespace.
// Failures then print the case name, not raw bytes.
void PrintTo(const ModelTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class ModelText : public Connection, public ::testing::WithParamInterface<ModelTextCase> {};

TEST_P(ModelText, NameLetterAndVersion)
{
    const ModelTextCase &c = GetParam();
    issuerAnswers(c.model, c.version, c.flag, 0);
    connect();
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(window->stModel->text(), U(c.text));
}

// Code 4711 is not in the list, so its decimal number replaces the name; the two spaces after it
// are the blank flag letter and the separator. Version 1.004 shows as 1.00. Case names become test
// names, so they must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(Connection, ModelText,
                         ::testing::Values(ModelTextCase{"KnownModelFlagD", 310, 0, 1.5, " TL-310AD 1.50"},
                                           ModelTextCase{"UnknownCodeShownAsDecimalFlagBlank", 4711, 2, 2.0,
                                                         " 4711  2.00"},
                                           ModelTextCase{"FlagC", 100, 1, 1.004, " TL-300C 1.00"},
                                           ModelTextCase{"UnexpectedFlagMarked", 100, 7, 1.0, " TL-300? 1.00"}),
                         [](const auto &info) { return std::string(info.param.name); });

// portOpens and answers pick the failing step: the port, the machine's reply or, with both true,
// the model query. portIndex counts from 0, so 2 is COM3.
struct FailureCase {
    const char *name;
    int portIndex;
    const char *clockId;
    bool portOpens;
    bool answers;
    const char *message;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConnectFails : public Connection, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectFails, ReportedAndLeftDisconnected)
{
    const FailureCase &c = GetParam();
    window->cbComPort->setCurrentIndex(c.portIndex);
    window->edClock_id->setText(QString::fromLatin1(c.clockId));
    window->stModel->setText(QStringLiteral("stale"));
    if (!c.portOpens)
        ON_CALL(mock, OpenCommPort).WillByDefault(Return(-1));
    if (!c.answers)
        ON_CALL(mock, CallClock).WillByDefault(Return(false));
    ON_CALL(mock, GetClockModel).WillByDefault(Return(false));
    // An expectation without an action falls back to the ON_CALL answer, so a silent machine still
    // returns false. The count of one rules out a repeated call.
    EXPECT_CALL(mock, CallClock).Times(c.portOpens ? 1 : 0);
    // The port that was opened is closed again; one that never opened is left alone.
    EXPECT_CALL(mock, CloseHandle(kHandle)).Times(c.portOpens ? 1 : 0);
    EXPECT_CALL(mock, SetClientCode).Times(0);
    EXPECT_CALL(mock, SetSecurityCode).Times(0);
    EXPECT_CALL(mock, ReadClockMode).Times(0);

    connect();

    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, U(c.message));
    EXPECT_EQ(user.boxes[0].caption, U(sCaptionError));
    EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR);
    expectDisconnectedLook();
    if (c.portOpens) {
        EXPECT_TRUE(isCleared(window->DeviceSession));
    }
}

// The message shows the machine number as two upper-case hexadecimal digits whatever was typed:
// "a" becomes 0A, which is machine 10.
INSTANTIATE_TEST_SUITE_P(
    Connection, ConnectFails,
    ::testing::Values(FailureCase{"Port3InUse", 2, "01", false, true, "COM3 端口无效或正在使用. "},
                      FailureCase{"Machine1Silent", 0, "01", true, false, "无法联接 COM1 端口 01 机. "},
                      FailureCase{"Machine255Silent", 0, "ff", true, false, "无法联接 COM1 端口 FF 机. "},
                      FailureCase{"Machine10SilentOnCom2", 1, "a", true, false, "无法联接 COM2 端口 0A 机. "},
                      FailureCase{"ModelNotRecognised", 0, "01", true, true, "机型无法识别, 请手动选择. "}),
    [](const auto &info) { return std::string(info.param.name); });

struct BadFieldCase {
    const char *name;
    std::function<void(TfrmMain &)> spoil;
    const char *quoted;
};

void PrintTo(const BadFieldCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadField : public Connection, public ::testing::WithParamInterface<BadFieldCase> {};

TEST_P(BadField, InvalidNumberEndsTheAttemptBeforeAnyDeviceCall)
{
    const BadFieldCase &c = GetParam();
    c.spoil(*window);
    EXPECT_CALL(mock, OpenCommPort).Times(0);

    connect();

    ASSERT_EQ(user.boxes.size(), 1u);
    // The mask keeps only the icon bits of the box flags, so this check leaves the choice of
    // buttons open.
    EXPECT_EQ(user.boxes[0].flags & 0xF0, MB_ICONERROR);
    EXPECT_EQ(user.boxes[0].text, U(sInvalidInteger).arg(QString::fromUtf8(c.quoted)));
    EXPECT_TRUE(isCleared(window->DeviceSession));
    EXPECT_TRUE(window->actConnect->isEnabled());
    EXPECT_FALSE(window->actDisConnect->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Connection, BadField,
    ::testing::Values(BadFieldCase{"NoBaudRateChosen", [](TfrmMain &w) { w.cbComRate->setCurrentIndex(-1); }, ""},
                      BadFieldCase{"EmptyMachineNumber", [](TfrmMain &w) { w.edClock_id->clear(); }, ""},
                      BadFieldCase{"MachineNumberNotHex",
                                   [](TfrmMain &w) { w.edClock_id->setText(QStringLiteral("G1")); }, "G1"},
                      // The port, baud rate and machine number were already taken: they go too.
                      BadFieldCase{"ModelValueNotANumber",
                                   [](TfrmMain &w) { w.cbModel->setCurrentIndex(w.cbModel->findText("Bad")); }, "abc"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ClockModeCase {
    const char *name;
    int32_t read;
    int32_t cleared; // -1: the word needs no change
};

void PrintTo(const ClockModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClockMode : public Connection, public ::testing::WithParamInterface<ClockModeCase> {};

TEST_P(ClockMode, LowBitsClearedAtConnectAndGivenBackAtDisconnect)
{
    const ClockModeCase &c = GetParam();
    issuerAnswers(310, 1.5, 0, c.read);
    // When no bit has to change, neither action writes the mode, yet the disconnect is still
    // expected. Otherwise 0x104, for example, is written as 0x100 at connect and as 0x104 again at
    // disconnect.
    if (c.cleared < 0) {
        EXPECT_CALL(mock, SetClockMode).Times(0);
        EXPECT_CALL(mock, DisConnectClock(kHandle));
    } else {
        InSequence order;
        EXPECT_CALL(mock, SetClockMode(kHandle, c.cleared, kModeA, kModeB));
        EXPECT_CALL(mock, SetClockMode(kHandle, c.read, kModeA, kModeB));
        EXPECT_CALL(mock, DisConnectClock(kHandle));
    }

    connect();
    EXPECT_EQ(window->DeviceSession.SavedClockMode, c.read);
    disconnect();

    expectDisconnectedLook();
    EXPECT_TRUE(isCleared(window->DeviceSession));
}

INSTANTIATE_TEST_SUITE_P(Connection, ClockMode,
                         ::testing::Values(ClockModeCase{"AllLowBits", 0x0F, 0x08},
                                           ClockModeCase{"LowestBitOnly", 0x01, 0x00},
                                           ClockModeCase{"ThirdBitOnly", 0x104, 0x100},
                                           ClockModeCase{"LowBitsClear", 0x08, -1}, ClockModeCase{"Zero", 0, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Connection, UnreadableClockModeIsNeitherChangedNorGivenBack)
{
    // Whatever a failed read leaves in its outputs must not be "given back" later.
    ON_CALL(mock, ReadClockMode)
        .WillByDefault(DoAll(SetArgPointee<1>(5), SetArgPointee<2>(1), SetArgPointee<3>(2), Return(false)));
    // The failed read leaves 5, which has low bits set. Taken as a real mode it would be written
    // as 0 and later given back as 5, so zero calls show that the return value was heeded.
    EXPECT_CALL(mock, SetClockMode).Times(0);
    EXPECT_CALL(mock, DisConnectClock(kHandle));

    connect();
    EXPECT_TRUE(user.boxes.empty());
    expectConnectedLook();
    EXPECT_TRUE(window->DeviceSession.ModeReadFailed);
    disconnect();
}

// Neither refusal ends the connect: the block code box comes first, the password box second, and
// the clock mode is still read once.
TEST_F(Connection, BlockAndPasswordRefusalsAreShownButTheConnectionStays)
{
    ON_CALL(mock, SetClientCode).WillByDefault(Return(false));
    ON_CALL(mock, SetSecurityCode).WillByDefault(Return(false));
    EXPECT_CALL(mock, ReadClockMode);

    connect();

    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[0].text, QStringLiteral("设置读写扇区错误"));
    EXPECT_EQ(user.boxes[1].text, QStringLiteral("修改IC卡设备密码错误"));
    for (const RecordedBox &b : user.boxes) {
        EXPECT_EQ(b.flags, MB_ICONERROR);
        EXPECT_EQ(b.caption, U(sCaptionError));
    }
    expectConnectedLook();
}

TEST_F(Connection, RefusedDisconnectStillLetsTheOperatorConnectAgain)
{
    connect();
    ON_CALL(mock, DisConnectClock).WillByDefault(Return(false));
    disconnect();

    expectDisconnectedLook();
    EXPECT_TRUE(isCleared(window->DeviceSession));
    EXPECT_TRUE(user.boxes.empty());

    // The second port gives 78 in place of 77, so a handle left over from the first connection
    // would show.
    EXPECT_CALL(mock, OpenCommPort(1, 9600)).WillOnce(Return(kHandle + 1));
    connect();
    expectConnectedLook();
    EXPECT_EQ(window->DeviceSession.Handle, kHandle + 1);
}

TEST_F(Connection, NeitherActionRunsInTheWrongState)
{
    EXPECT_CALL(mock, DisConnectClock).Times(0);
    EXPECT_CALL(mock, SetClockMode).Times(0);
    disconnect();
    ::testing::Mock::VerifyAndClearExpectations(&mock);

    // The verification above settles and drops the zero counts but keeps the ON_CALL defaults,
    // which this half needs to connect. The second connect() must do nothing, hence a single
    // OpenCommPort.
    EXPECT_CALL(mock, OpenCommPort).Times(1);
    connect();
    connect();
    expectConnectedLook();
}

// The program with no issuer attached runs on the simulated one: connecting with "自动" must
// find it on COM1 at 9600 with machine 01 and show its model.
class SimulatedConnection : public WindowFixture {
  protected:
    // The window gets the address of issuer, so the tests can read what its actions did from
    // issuer.state(). The simulator's code 310 is listed here as TL-310N.
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile("Models.ini", "TL-300=100\r\nTL-310N=310\r\n");
        makeWindow(&issuer);
    }
    SimulatedIssuer issuer;
};

TEST_F(SimulatedConnection, AutomaticConnectShowsTheSimulatorsModelAndDisconnectRestoresIt)
{
    TfrmMain::Execute(window->actConnect);

    EXPECT_TRUE(user.boxes.empty()) << (user.boxes.empty() ? "" : user.boxes[0].text.toStdString());
    EXPECT_EQ(window->stModel->text(), QStringLiteral(" TL-310ND 2.10"));
    EXPECT_FALSE(window->actConnect->isEnabled());
    // s is a copy taken at this moment, so the state has to be fetched again after the disconnect.
    SimulatedIssuer::State s = issuer.state();
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.blockCode, window->GetBlockCode());
    EXPECT_EQ(s.clockMode, SimulatedIssuer::kDefaultClockMode & ~7);

    TfrmMain::Execute(window->actDisConnect);

    s = issuer.state();
    EXPECT_FALSE(s.portOpen);
    EXPECT_EQ(s.clockMode, SimulatedIssuer::kDefaultClockMode);
    EXPECT_TRUE(window->stModel->text().isEmpty());
    EXPECT_TRUE(window->actConnect->isEnabled());
}

// The failed attempt has to close the port itself, because no disconnect is run between it and the
// second attempt.
TEST_F(SimulatedConnection, WrongMachineNumberIsNotAnswered)
{
    window->edClock_id->setText(QStringLiteral("02"));
    TfrmMain::Execute(window->actConnect);

    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, QStringLiteral("无法联接 COM1 端口 02 机. "));
    EXPECT_FALSE(issuer.state().portOpen);
    // The port was given back: a second attempt can open it again.
    window->edClock_id->setText(QStringLiteral("01"));
    TfrmMain::Execute(window->actConnect);
    EXPECT_TRUE(issuer.state().connected);
}
