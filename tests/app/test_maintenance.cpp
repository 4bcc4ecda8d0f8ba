// The issuer's own settings changed from the window: baud rate, manager card, device password.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <optional>

#include "widgets/ChDevPwd.h"
#include "platform/TL_Consts.h"
#include "device/simulator/SimulatedIssuer.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrEq;

namespace {

// SetUp passes this value to issuerConnects, and the expectations name it, so a command that
// reaches the mock with another handle does not match them.
constexpr int32_t kHandle = 41;
constexpr int32_t kNewModel = 310; // one of the newer issuers
// The password cases expect the port to be closed after a password change on this model and to
// stay open on kNewModel. Both numbers also have an entry in the Models.ini that SetUp writes.
constexpr int32_t kOldModel = 100;

// The constants and literals passed here hold Chinese text in UTF-8; a Latin-1 conversion would
// turn each byte into a character of its own and the comparisons would fail.
QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Holds a main window over the mock issuer, built but not yet connected. A test connects with
// connectAs, queues the operator's answers and sets the expectations, and then runs the command.
// The order matters because Execute runs the command to its end, so an answer queued afterwards
// would come too late for its question.
class Maintenance : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile("Models.ini", "New=310\r\nOld=100\r\n");
        makeWindow();
        issuerConnects(kHandle);
    }

    // Connects by way of the window's own action, so the session is set up as it is for an
    // operator. No message box may appear on the way, which lets the tests count boxes from zero.
    // A failed ASSERT in here ends this helper but not the calling test, so look at the first
    // failure reported.
    void connectAs(int32_t model)
    {
        issuerIsModel(model, 1.0, 0);
        TfrmMain::Execute(window->actConnect);
        ASSERT_TRUE(IsValidHandle(window->DeviceSession.Handle));
        ASSERT_TRUE(user.boxes.empty());
    }

    // Plays the operator in the password dialog: optionally retypes the old password, types the
    // new one twice and presses OK. Records the preset the dialog came with.
    void answerPasswordDialog(std::optional<QString> oldPw, const QString &newPw, const QString &repeat)
    {
        // The handler runs later, when the command opens the dialog and this function has long
        // returned. The strings are therefore captured by value; the captured this pointer lets
        // the handler store the preset in the fixture.
        user.answerDialog([=](QDialog &d) {
            // A cast to a reference throws std::bad_cast if the command opens some other kind of
            // dialog, so the answer cannot go to the wrong one.
            auto &dlg = dynamic_cast<TfrmChDevPwd &>(d);
            dlg.show();
            // Must be read before the old password is retyped below, or the test would see its own
            // text instead of the preset.
            presetOldPw = dlg.OldPw->text();
            if (oldPw)
                dlg.OldPw->setText(*oldPw);
            dlg.NewPw->setText(newPw);
            dlg.RpNewPw->setText(repeat);
            dlg.BtOK->click();
            return dlg.result();
        });
    }

    QString presetOldPw;
};

// ---- Baud rate

struct BaudCase {
    const char *name;
    std::vector<const char *> entries; // what the operator types, one per question
    bool accepted;                     // the issuer's answer
    // The last entry as a number: the one value that may reach SetClockBaudRate.
    int32_t sent;
    // The session's rate afterwards. It equals sent when the issuer accepts, and stays 9600 when
    // it refuses.
    int32_t rateAfter;
    int listIndex; // -1: no item selected
};

// GoogleTest finds this overload through the parameter's type and prints the case name in its
// reports; without it the struct would be shown as raw bytes.
void PrintTo(const BaudCase &c, std::ostream *os)
{
    *os << c.name;
}

class BaudRate : public Maintenance, public ::testing::WithParamInterface<BaudCase> {};

// Queues one answer per entry, so the number of prompts shows how often the command asked. An
// entry that was taken too early would leave fewer prompts than entries and trip the size check.
TEST_P(BaudRate, AskedUntilAMultipleOf9600ThenSentAndShown)
{
    const BaudCase &c = GetParam();
    connectAs(kNewModel);
    for (const char *e : c.entries)
        user.answerInput(true, QString::fromLatin1(e));
    // WillOnce allows exactly one call, with the final value, so a rejected entry that was sent to
    // the issuer would fail here.
    EXPECT_CALL(mock, SetClockBaudRate(kHandle, c.sent)).WillOnce(Return(c.accepted));
    // The local port may change speed only after the issuer has accepted. Switching it after a
    // refusal would leave the two ends at different rates, hence the zero calls in that case.
    EXPECT_CALL(mock, SetPortPara(kHandle, c.sent, 255, 255, 255)).Times(c.accepted ? 1 : 0);

    TfrmMain::Execute(window->actSetBaudRate);

    // Each question after the first shows what was just typed.
    ASSERT_EQ(user.inputPrompts.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(user.inputPrompts[i].caption, U(sBaudCaption));
        EXPECT_EQ(user.inputPrompts[i].prompt, U(sBaudPrompt));
        EXPECT_EQ(user.inputPrompts[i].preset, i == 0 ? QStringLiteral("9600") : QString::fromLatin1(c.entries[i - 1]));
    }
    EXPECT_EQ(window->DeviceSession.BaudRate, c.rateAfter);
    EXPECT_EQ(window->cbComRate->currentIndex(), c.listIndex);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, QStringLiteral("修改波特率") + (c.accepted ? U(sResultOk) : U(sResultError)));
    EXPECT_EQ(user.boxes[0].flags, c.accepted ? MB_ICONINFORMATION : MB_ICONERROR);
    expectConnectedLook();
}

// In the last case 1000 leaves a remainder of 400 and 9601 one of 1. -9600 is a multiple but
// negative, and -4096 as an unsigned word is 4294963200, which is 447392 times 9600, so the sign
// has to be checked apart from the division. Then 38400, four times 9600, is taken: five prompts,
// one value sent, list item 2.
INSTANTIATE_TEST_SUITE_P(Maintenance, BaudRate,
                         ::testing::Values(BaudCase{"Accepted19200", {"19200"}, true, 19200, 19200, 1},
                                           // The list follows the entry even though the issuer kept its rate.
                                           BaudCase{"Refused19200", {"19200"}, false, 19200, 9600, 1},
                                           BaudCase{"ThreeTimes9600HasNoListItem", {"28800"}, true, 28800, 28800, -1},
                                           BaudCase{"ZeroIsAMultiple", {"0"}, true, 0, 0, -1},
                                           // -4096 divides by 9600 as an unsigned 32-bit word; it is still no rate.
                                           BaudCase{"NonMultiplesAndNegativesAskedAgain",
                                                    {"1000", "-9600", "-4096", "9601", "38400"},
                                                    true,
                                                    38400,
                                                    38400,
                                                    2}),
                         [](const auto &info) { return std::string(info.param.name); });

// The two bad entries are treated differently: 1000 is a number but no multiple of 9600 and is
// asked again, while 19k2 cannot be converted and ends the command with an error box. Neither
// reaches the issuer, and both the list and the session keep 9600.
TEST_F(Maintenance, BaudRateThatIsNoNumberEndsWithTheConversionError)
{
    connectAs(kNewModel);
    user.answerInput(true, QStringLiteral("1000"));
    user.answerInput(true, QStringLiteral("19k2"));
    EXPECT_CALL(mock, SetClockBaudRate).Times(0);

    TfrmMain::Execute(window->actSetBaudRate);

    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, U(sInvalidInteger).arg(QStringLiteral("19k2")));
    // The mask keeps the icon bits of the flags, so the check does not depend on which buttons the
    // box has.
    EXPECT_EQ(user.boxes[0].flags & 0xF0, MB_ICONERROR);
    EXPECT_EQ(window->cbComRate->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(window->DeviceSession.BaudRate, 9600);
}

// Runs the three commands one after the other on the same window and cancels each. The older model
// is used because a password change on it closes the port, which gives the ban on CloseHandle
// something to catch. The baud rate is cancelled at the second question, after a rejected entry,
// to show that the rejected value leaves no trace either.
TEST_F(Maintenance, CancelChangesNothingAndSaysNothing)
{
    connectAs(kOldModel);
    EXPECT_CALL(mock, SetClockBaudRate).Times(0);
    EXPECT_CALL(mock, SetManagerCard).Times(0);
    EXPECT_CALL(mock, SetSecurityCode).Times(0);
    EXPECT_CALL(mock, CloseHandle).Times(0);

    user.answerInput(true, QStringLiteral("1000"));
    user.answerInput(false);
    TfrmMain::Execute(window->actSetBaudRate);
    user.answerInput(false);
    TfrmMain::Execute(window->actSetManagerCard);
    // answerPasswordDialog always presses OK, so the cancelled dialog needs a handler of its own.
    user.answerDialog([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmChDevPwd &>(d);
        dlg.show();
        dlg.BtCancel->click();
        return dlg.result();
    });
    TfrmMain::Execute(window->actSetDevicePwd);

    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(window->cbComRate->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(window->edDevicePwd->text(), U(sDefaultKey));
    expectConnectedLook();
}

struct GuardCase {
    const char *name;
    // A pointer to a member rather than to an action: the cases are built before a window exists,
    // and the test applies the pointer to its own window.
    QAction *TfrmMain::*action;
};

void PrintTo(const GuardCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotConnected : public Maintenance, public ::testing::WithParamInterface<GuardCase> {};

// connectAs is left out on purpose. The command has to stop before it asks the operator for a
// value, not just before it sends one, so prompts and dialogs are checked as well as the issuer
// calls.
TEST_P(NotConnected, AsksTheOperatorToConnectFirst)
{
    EXPECT_CALL(mock, ReadManagerCard).Times(0);
    EXPECT_CALL(mock, SetClockBaudRate).Times(0);
    EXPECT_CALL(mock, SetManagerCard).Times(0);
    EXPECT_CALL(mock, SetSecurityCode).Times(0);

    // The standard smart pointers have no ->* operator, hence get(). The member access on
    // GetParam() binds tighter than ->*, so no parentheses are needed.
    TfrmMain::Execute(window.get()->*GetParam().action);

    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, U(sConnectFirst));
    EXPECT_EQ(user.boxes[0].flags, MB_ICONINFORMATION);
    EXPECT_TRUE(user.inputPrompts.empty());
    EXPECT_TRUE(user.dialogs.empty());
}

INSTANTIATE_TEST_SUITE_P(Maintenance, NotConnected,
                         ::testing::Values(GuardCase{"BaudRate", &TfrmMain::actSetBaudRate},
                                           GuardCase{"ManagerCard", &TfrmMain::actSetManagerCard},
                                           GuardCase{"DevicePassword", &TfrmMain::actSetDevicePwd}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Manager card

TEST_F(Maintenance, ManagerCardStartsFromTheIssuersAndSendsTheEntryUnchanged)
{
    connectAs(kNewModel);
    // Plays the issuer, which writes the card number into the caller's buffer; the prompt must
    // then offer that text as its preset.
    EXPECT_CALL(mock, ReadManagerCard(kHandle, _)).WillOnce([](int32_t, char *text) {
        std::strcpy(text, "20080001");
        return true;
    });
    // The leading blank, the dash and the inner blank would show up trimming or a digits-only
    // check between the prompt and the issuer.
    EXPECT_CALL(mock, SetManagerCard(kHandle, StrEq(" A-77 x"))).WillOnce(Return(true));
    user.answerInput(true, QStringLiteral(" A-77 x"));

    TfrmMain::Execute(window->actSetManagerCard);

    ASSERT_EQ(user.inputPrompts.size(), 1u);
    EXPECT_EQ(user.inputPrompts[0].caption, U(sManagerCaption));
    EXPECT_EQ(user.inputPrompts[0].prompt, U(sManagerPrompt));
    EXPECT_EQ(user.inputPrompts[0].preset, QStringLiteral("20080001"));
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, QStringLiteral("修改管理卡成功"));
    EXPECT_EQ(user.boxes[0].flags, MB_ICONINFORMATION);
}

TEST_F(Maintenance, UnreadableManagerCardStartsEmptyAndAnEmptyEntryIsStillSent)
{
    connectAs(kNewModel);
    // Leaves text in the buffer and still reports failure. The preset must follow the return
    // value, so "junk" may not appear in the prompt.
    EXPECT_CALL(mock, ReadManagerCard(kHandle, _)).WillOnce([](int32_t, char *text) {
        std::strcpy(text, "junk");
        return false;
    });
    EXPECT_CALL(mock, SetManagerCard(kHandle, StrEq(""))).WillOnce(Return(false));
    user.answerInput(true, QString());

    TfrmMain::Execute(window->actSetManagerCard);

    ASSERT_EQ(user.inputPrompts.size(), 1u);
    EXPECT_TRUE(user.inputPrompts[0].preset.isEmpty());
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, QStringLiteral("修改管理卡错误"));
    EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR);
}

TEST_F(Maintenance, ManagerCardFillingTheWholeBufferIsReadNoFurther)
{
    connectAs(kNewModel);
    // Writes 100 characters and no terminating NUL. A reader that looks for the NUL would run on
    // past them, so it has to stop at the buffer's size; the preset must come out as exactly 100
    // sevens.
    EXPECT_CALL(mock, ReadManagerCard(kHandle, _)).WillOnce([](int32_t, char *text) {
        std::memset(text, '7', 100);
        return true;
    });
    // Cancelled because the preset is all this test looks at; nothing is to be sent.
    user.answerInput(false);

    TfrmMain::Execute(window->actSetManagerCard);

    ASSERT_EQ(user.inputPrompts.size(), 1u);
    EXPECT_EQ(user.inputPrompts[0].preset, QString(100, QLatin1Char('7')));
}

// ---- Device password

struct PasswordCase {
    const char *name;
    int32_t model;
    bool accepted;
    // Follows the model and not the answer: the older model loses its port even when it refuses
    // the new password.
    bool portClosed;
};

void PrintTo(const PasswordCase &c, std::ostream *os)
{
    *os << c.name;
}

class DevicePassword : public Maintenance, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(DevicePassword, IssuerDecidesAndOlderModelsLoseTheConnection)
{
    const PasswordCase &c = GetParam();
    connectAs(c.model);
    {
        // The password must be sent before the port is closed, as the call needs the open handle.
        // The block ends the sequence, so the expectation set further down is not part of it.
        InSequence order;
        // The old password is what the operator left in the dialog, not the window's field.
        EXPECT_CALL(mock, SetSecurityCode(kHandle, StrEq("FFFFFFFFFFFF"), StrEq("0123456789ab")))
            .WillOnce(Return(c.accepted));
        EXPECT_CALL(mock, CloseHandle(kHandle)).Times(c.portClosed ? 1 : 0);
    }
    answerPasswordDialog(QStringLiteral("FFFFFFFFFFFF"), QStringLiteral("0123456789ab"),
                         QStringLiteral("0123456789ab"));

    TfrmMain::Execute(window->actSetDevicePwd);

    EXPECT_EQ(presetOldPw, U(sDefaultKey));
    // The window's field takes the new password only when the issuer accepted it. After a refusal
    // it must keep the old one, since the next connection uses this field.
    EXPECT_EQ(window->edDevicePwd->text(), c.accepted ? QStringLiteral("0123456789ab") : U(sDefaultKey));
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, QStringLiteral("修改设备密码") + (c.accepted ? U(sResultOk) : U(sResultError)));
    EXPECT_EQ(user.boxes[0].flags, c.accepted ? MB_ICONINFORMATION : MB_ICONERROR);
    if (c.portClosed) {
        expectDisconnectedLook();
        // The port is closed: shutting down must not call the issuer on it.
        EXPECT_CALL(mock, DisConnectClock).Times(0);
    } else {
        expectConnectedLook();
    }
}

INSTANTIATE_TEST_SUITE_P(Maintenance, DevicePassword,
                         ::testing::Values(PasswordCase{"NewerModelAccepted", kNewModel, true, false},
                                           PasswordCase{"NewerModelRefused", kNewModel, false, false},
                                           PasswordCase{"OlderModelAccepted", kOldModel, true, true},
                                           PasswordCase{"OlderModelRefused", kOldModel, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Maintenance, AfterAnOlderModelsPasswordChangeTheNextCommandAsksToConnect)
{
    connectAs(kOldModel);
    // With nullopt the old password stays as the dialog preset it, so the command sends the
    // window's current one.
    answerPasswordDialog(std::nullopt, QStringLiteral("0123456789AB"), QStringLiteral("0123456789AB"));
    TfrmMain::Execute(window->actSetDevicePwd);
    ASSERT_EQ(user.boxes.size(), 1u);

    EXPECT_CALL(mock, SetClockBaudRate).Times(0);
    TfrmMain::Execute(window->actSetBaudRate);

    // The first box reported the password change and the second is the request to connect. The
    // baud rate command gave up before its prompt, because closing the port also made the
    // session's handle invalid.
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[1].text, U(sConnectFirst));
    EXPECT_TRUE(user.inputPrompts.empty());

    // Connecting again applies the new password.
    EXPECT_CALL(mock, SetSecurityCode(kHandle, StrEq("0123456789AB"), StrEq("0123456789AB")));
    TfrmMain::Execute(window->actConnect);
    expectConnectedLook();
}

// The same commands against the simulated issuer, which keeps what they change.
class SimulatedMaintenance : public Maintenance {
  protected:
    void SetUp() override
    {
        Maintenance::SetUp();
        // The base SetUp has already built a window over the mock. It is destroyed first, so that
        // two windows do not exist side by side, and the new one talks to the simulated issuer.
        window.reset();
        makeWindow(&issuer);
    }
    SimulatedIssuer issuer;
};

TEST_F(SimulatedMaintenance, NewBaudRateIsFollowedByThePortAndUsedByTheNextConnection)
{
    TfrmMain::Execute(window->actConnect);
    user.answerInput(true, QStringLiteral("19200"));
    TfrmMain::Execute(window->actSetBaudRate);

    ASSERT_EQ(user.texts(), std::vector<QString>{QStringLiteral("修改波特率成功")});
    // Device and port have to agree: if just one of them moved to 19200, the two could no longer
    // talk to each other.
    EXPECT_EQ(issuer.state().deviceBaud, 19200);
    EXPECT_EQ(issuer.state().portBaud, 19200);

    TfrmMain::Execute(window->actDisConnect);
    TfrmMain::Execute(window->actConnect);
    EXPECT_TRUE(issuer.state().connected);
    EXPECT_EQ(window->DeviceSession.BaudRate, 19200);
    // Still the one box from the rate change, so disconnecting and connecting again at the new
    // rate raised no message.
    EXPECT_EQ(user.boxes.size(), 1u);
}

TEST_F(SimulatedMaintenance, OlderIssuerTakesTheNewPasswordAndIsReachedWithItAgain)
{
    issuer.setModel(kOldModel, 1.0, 0);
    TfrmMain::Execute(window->actConnect);
    ASSERT_TRUE(issuer.state().connected);
    answerPasswordDialog(std::nullopt, QStringLiteral("00112233AABB"), QStringLiteral("00112233AABB"));
    TfrmMain::Execute(window->actSetDevicePwd);

    ASSERT_EQ(user.texts(), std::vector<QString>{QStringLiteral("修改设备密码成功")});
    EXPECT_EQ(issuer.state().securityCode, "00112233AABB");
    // The simulated port is closed although the change succeeded, and the window has cleared its
    // model label to match. The connect below therefore has to open the port afresh.
    EXPECT_FALSE(issuer.state().portOpen);
    EXPECT_TRUE(window->stModel->text().isEmpty());

    // The window's field now holds the new password, which the issuer accepts at the next connect.
    TfrmMain::Execute(window->actConnect);
    EXPECT_TRUE(issuer.state().connected);
    EXPECT_EQ(user.boxes.size(), 1u);
}

} // namespace
