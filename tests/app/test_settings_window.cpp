// The window's settings through restarts: what a start reads into the controls, what a close and
// the two list exits write, and that nothing the operator had is lost on the way.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <optional>

#include "platform/Messages.h"
#include "settings/Scrambler.h"
#include "settings/SettingsFile.h"
#include "platform/TL_Consts.h"
#include "widgets/UpDown.h"
#include "support/WindowFixture.h"

#ifdef Q_OS_UNIX
#include "support/FileSizeLimit.h"
#endif

using namespace TL_Consts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The form a password has in the file: two upper-case hex digits for each character, so twelve
// characters become 24 digits.
QByteArray stored(const QString &password)
{
    return ScramblePassword(password.toLatin1(), kScrambleSeed);
}

// Runs the window on a real settings file in the scratch folder. The window is handed a bare
// pointer to the settings object owned here, so wherever both go, the window has to go first.
class SettingsWindowTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // An empty model list, so that start-up shows no box of its own.
        writeFile(QStringLiteral("Models.ini"), "");
    }
    void TearDown() override
    {
        // The fixture's own TearDown runs while the settings object is still alive, because a
        // window left over from the test may still point to it.
        WindowFixture::TearDown();
        settings.reset();
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("tl310.ini")); }

    // Assigning the new object destroys the previous one. A window from an earlier start must be
    // gone by then, which is why the loops below end each round with window.reset().
    TfrmMain &start()
    {
        settings = std::make_unique<SettingsFile>(iniPath());
        return makeWindow(nullptr, settings.get());
    }

    // Closes the window as the operator would and starts the program again on the same file.
    TfrmMain &restart()
    {
        // The close is what writes the settings. Destroying the SettingsFile afterwards and
        // loading a new one makes sure that what the next window shows came from the disk and not
        // from memory.
        EXPECT_TRUE(window->close()) << "the window refused to close";
        window.reset();
        settings.reset();
        return start();
    }

    QByteArray contents() const
    {
        QFile f(iniPath());
        // The marker keeps a file that is not there apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Blank lines and carriage returns are dropped, so the checks do not depend on the kind of
    // line end. Latin-1 maps each byte to one character, so no byte is lost in the conversion.
    QStringList lines() const
    {
        QStringList r;
        for (const QByteArray &line : contents().split('\n'))
            if (!line.trimmed().isEmpty())
                r << QString::fromLatin1(line).remove(QLatin1Char('\r'));
        return r;
    }

    // The operator tabs out of a list.
    static void leave(QWidget *field)
    {
        // Setting an index from code moves no focus, so the event that triggers the write has to
        // be sent by hand. sendEvent() delivers it directly: the handler has finished when this
        // returns.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }

    std::unique_ptr<SettingsFile> settings;
};

TEST_F(SettingsWindowTest, WithoutAFileTheDefaultsAreShownAndAllTenKeysWrittenAtClose)
{
    TfrmMain &w = start();
    EXPECT_EQ(w.cbComPort->currentText(), "COM1");
    EXPECT_EQ(w.cbComRate->currentText(), "9600");
    EXPECT_EQ(w.edClock_id->text(), "01");
    EXPECT_EQ(w.udClock_id->position(), 1);
    // Block code 2 stands for the second item of the sector list together with the first password
    // choice; the stored value 66 below gives the same item with the second choice.
    EXPECT_EQ(w.DeviceSession.BlockCode, 2);
    EXPECT_EQ(w.cbSector->currentIndex(), 1); // sector 0, block 2
    EXPECT_EQ(w.cbPassword->currentIndex(), 0);
    for (QLineEdit *e : {w.edDevicePwd, w.edICCardPwdA, w.edICCardPwdB, w.edBCardPwdA, w.edBCardPwdB})
        EXPECT_EQ(e->text(), U(sDefaultKey)) << e->objectName().toStdString();
    EXPECT_EQ(w.cbCardStyle->currentIndex(), 0);
    EXPECT_EQ(w.cbCardStyleB->currentIndex(), 0);
    EXPECT_FALSE(w.cbGroupCheck->isChecked());
    // The station list is switched off with the group check, yet it holds a preset item, and that
    // item is stored at close as well.
    EXPECT_FALSE(w.cbGroupStation->isEnabled());
    EXPECT_EQ(w.cbGroupStation->currentIndex(), 6);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_FALSE(QFile::exists(iniPath())) << "a start wrote the settings";

    const QString key = QString::fromLatin1(stored(U(sDefaultKey)));
    EXPECT_TRUE(w.close());
    // ElementsAre fixes the number and the order of the lines, so an extra key would fail here
    // too. The two batch passwords have no keys of their own.
    EXPECT_THAT(lines(), ElementsAre("[Device]", "ComPort=1", "BaudRate=9600", "Clock_id=01", "Block=2",
                                     "Device Password=" + key, "IC Card Password A=" + key, "IC Card Password B=" + key,
                                     "IC Card Style=0", "Group Check=0", "Group Station=6", "Record Card Serial=0"));
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(SettingsWindowTest, EveryChoiceComesBackAfterARestart)
{
    TfrmMain &w = start();
    w.cbComPort->setCurrentIndex(2);
    w.cbComRate->setCurrentIndex(2);
    // Typed in lower case on purpose: it comes back as "1F", and the up-down beside it takes the
    // value as hexadecimal, 31.
    w.edClock_id->setText("1f");
    w.cbSector->setCurrentIndex(4);
    w.cbPassword->setCurrentIndex(1);
    // The expected code is taken from the window before the restart, so the test does not repeat
    // how sector and password choice are combined.
    const int32_t block = w.GetBlockCode();
    // The session keeps the stored code until a connection applies the selection; the close
    // stores the selection all the same.
    EXPECT_EQ(w.DeviceSession.BlockCode, 2);
    // Mixed case, a semicolon and a blank are characters that a plain INI value could easily lose
    // or change; the hex form has to bring back all twelve.
    const QString device = "a1B2c3;4e5 ~";
    w.edDevicePwd->setText(device);
    w.edICCardPwdA->setText("A0A1A2A3A4A5");
    // An emptied password must be stored as a key with an empty value. If the key were left out,
    // the next start would fill in the default key instead.
    w.edICCardPwdB->setText("");
    w.cbCardStyle->setCurrentIndex(2);
    w.cbGroupCheck->setChecked(true);
    w.cbGroupStation->setCurrentIndex(16);
    w.cbRecordSerial->setChecked(true);

    TfrmMain &again = restart();
    // Twelve characters are stored as 24 upper-case hex digits, not as themselves.
    const QByteArray text = contents();
    const QRegularExpression storedKey(QStringLiteral("^Device Password=([0-9A-F]{24})$"),
                                       QRegularExpression::MultilineOption);
    const auto m = storedKey.match(QString::fromLatin1(text));
    ASSERT_TRUE(m.hasMatch()) << text.constData();
    EXPECT_EQ(m.captured(1).toLatin1(), stored(device));
    EXPECT_FALSE(text.contains(device.toLatin1()));
    EXPECT_TRUE(text.contains("IC Card Password B=\n"));

    EXPECT_EQ(again.cbComPort->currentText(), "COM3");
    EXPECT_EQ(again.cbComRate->currentText(), "38400");
    EXPECT_EQ(again.edClock_id->text(), "1F");
    EXPECT_EQ(again.udClock_id->position(), 0x1F);
    // Now the session does hold the new code: a start takes it from the file, with no connection
    // needed.
    EXPECT_EQ(again.DeviceSession.BlockCode, block);
    EXPECT_EQ(again.cbSector->currentIndex(), 4);
    EXPECT_EQ(again.cbPassword->currentIndex(), 1);
    EXPECT_EQ(again.edDevicePwd->text(), device);
    EXPECT_EQ(again.edICCardPwdA->text(), "A0A1A2A3A4A5");
    EXPECT_EQ(again.edICCardPwdB->text(), "");
    EXPECT_EQ(again.cbCardStyle->currentIndex(), 2);
    // The batch page's card style has no key and follows the stored style of the issuing page.
    EXPECT_EQ(again.cbCardStyleB->currentIndex(), 2);
    // isHidden() reports the widget's own flag, so the check does not depend on the window being
    // on screen.
    EXPECT_FALSE(again.edOverPwd->isHidden()) << "the style's own handler did not run";
    EXPECT_TRUE(again.cbGroupCheck->isChecked());
    EXPECT_TRUE(again.cbGroupStation->isEnabled());
    EXPECT_EQ(again.cbGroupStation->currentIndex(), 16);
    EXPECT_TRUE(again.cbRecordSerial->isChecked());
    EXPECT_TRUE(user.boxes.empty());
}

// The character whose scrambled byte would be zero at the end of `prefix`: the one equal to the
// running key's upper byte there, found by asking the scrambler which character it stores as
// itself. None when that byte is not a printable character.
std::optional<char> selfStoredAfter(const QByteArray &prefix)
{
    std::optional<char> found;
    int count = 0;
    for (char ch = 0x21; ch < 0x7F; ++ch) {
        // The output is hex for the whole text, so its last two digits belong to the character
        // just added. The prefix has to be scrambled along with it, because the running key
        // depends on what came before.
        const QByteArray out = ScramblePassword(prefix + ch, kScrambleSeed);
        if (out.right(2) == QByteArray(1, ch).toHex().toUpper()) {
            found = ch;
            ++count;
        }
    }
    // Exactly one match is wanted. Several would mean that characters store as themselves for some
    // other reason than the one this test is after, so such a prefix is of no use.
    return count == 1 ? found : std::nullopt;
}

TEST_F(SettingsWindowTest, ACharacterEqualToTheRunningKeysUpperByteComesBack)
{
    QByteArray password;
    int position = -1;
    // Prefixes are tried in turn until one leads to a printable character. With "31A" that
    // character stands at position 3, eight characters of the filler bring the password to twelve,
    // and its stored digits are the pair starting at 6.
    for (const char *prefix : {"31A", "31B", "4C5D", "9x9x", "0000", "A", ""}) {
        if (const auto ch = selfStoredAfter(prefix)) {
            password = (QByteArray(prefix) + *ch + "0123456789AB").left(12);
            position = static_cast<int>(qstrlen(prefix));
            break;
        }
    }
    // The password is still empty when no prefix worked, and the test then stops here rather than
    // pass without having tried anything.
    ASSERT_EQ(password.size(), 12) << "no printable character stores as itself after any prefix tried";
    // Stored as itself.
    EXPECT_EQ(stored(QString::fromLatin1(password)).mid(2 * position, 2), password.mid(position, 1).toHex().toUpper());

    TfrmMain &w = start();
    w.edICCardPwdB->setText(QString::fromLatin1(password));
    TfrmMain &again = restart();
    EXPECT_EQ(again.edICCardPwdB->text(), QString::fromLatin1(password)) << "position " << position;
}

// Stored values and what a start makes of them.
TEST_F(SettingsWindowTest, StoredValuesReachTheirControls)
{
    // The content is put under a [Device] line, and the check gets a window freshly started on it.
    // Keys that the content does not name take their defaults.
    struct Case {
        const char *content;
        std::function<void(TfrmMain &)> check;
    };
    const Case cases[] = {
        {"Device Password=\n",
         [](TfrmMain &w) {
             // A key that is present but empty means an empty password; a missing key, as for
             // password A, means the default key.
             EXPECT_EQ(w.edDevicePwd->text(), "");
             EXPECT_EQ(w.edICCardPwdA->text(), U(sDefaultKey));
         }},
        {"Block=66\n",
         [](TfrmMain &w) {
             // 66 is 64 + 2: the 64 selects the second password, and the remaining 2 selects the
             // same sector item as the default does.
             EXPECT_EQ(w.DeviceSession.BlockCode, 66);
             EXPECT_EQ(w.cbSector->currentIndex(), 1);
             EXPECT_EQ(w.cbPassword->currentIndex(), 1);
         }},
        {"BaudRate=4800\n",
         [](TfrmMain &w) {
             // A rate that is not in the list leaves the list without a selection; it is not
             // replaced by the default 9600.
             EXPECT_EQ(w.cbComRate->currentIndex(), -1);
             EXPECT_EQ(w.cbComRate->currentText(), "");
         }},
        {"Group Check=1\n",
         [](TfrmMain &w) {
             EXPECT_TRUE(w.cbGroupCheck->isChecked());
             EXPECT_TRUE(w.cbGroupStation->isEnabled());
             EXPECT_TRUE(w.edGroupId->isEnabled());
         }},
        {"Group Check=0\n",
         [](TfrmMain &w) {
             EXPECT_FALSE(w.cbGroupCheck->isChecked());
             EXPECT_FALSE(w.cbGroupStation->isEnabled());
             EXPECT_FALSE(w.edGroupId->isEnabled());
         }},
        {"ComPort=0x10\nClock_id=a\n",
         [](TfrmMain &w) {
             // The port accepts the 0x form, so 0x10 is 16. The machine number is hexadecimal
             // without a prefix, so "a" is 10 and is padded to two digits.
             EXPECT_EQ(w.cbComPort->currentText(), "COM16");
             EXPECT_EQ(w.edClock_id->text(), "0A");
             EXPECT_EQ(w.udClock_id->position(), 10);
         }},
        {"ComPort=0\nGroup Station=17\nIC Card Style=3\n",
         [](TfrmMain &w) {
             // Port 0 would be item -1, and station 17 and style 3 lie one past the last items, 16
             // and 2. None of them may fall back to some other item.
             EXPECT_EQ(w.cbComPort->currentIndex(), -1);
             EXPECT_EQ(w.cbGroupStation->currentIndex(), -1);
             EXPECT_EQ(w.cbCardStyle->currentIndex(), -1);
             EXPECT_EQ(w.cbCardStyleB->currentIndex(), -1);
         }},
        // Item numbers past the ends of 32 bits name no item either.
        {"ComPort=-2147483648\nGroup Station=-2147483648\nIC Card Style=2147483647\n",
         [](TfrmMain &w) {
             // The port's item is its number less one, and one less than -2147483648 does not fit
             // in 32 bits. The outcome must be no selection, not an item reached by wrapping
             // round.
             EXPECT_EQ(w.cbComPort->currentIndex(), -1);
             EXPECT_EQ(w.cbGroupStation->currentIndex(), -1);
             EXPECT_EQ(w.cbCardStyle->currentIndex(), -1);
         }},
        {"ComPort=0x80000000\n", [](TfrmMain &w) { EXPECT_EQ(w.cbComPort->currentIndex(), -1); }},
        {"ComPort=17\nIC Card Style=one\n",
         [](TfrmMain &w) {
             // Two kinds of bad value, two outcomes: 17 is a number without an item, so nothing is
             // selected, while "one" is no number at all, so the default item 0 is taken.
             EXPECT_EQ(w.cbComPort->currentIndex(), -1);
             EXPECT_EQ(w.cbCardStyle->currentIndex(), 0);
         }},
        {"IC Card Style=1\n",
         [](TfrmMain &w) {
             // The stored style reaches the batch page too, and its handler runs on the start: the
             // money field is switched off.
             EXPECT_EQ(w.cbCardStyleB->currentIndex(), 1);
             EXPECT_FALSE(w.meMoney->isEnabled());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(QStringLiteral("tl310.ini"), QByteArray("[Device]\n") + c.content);
        c.check(start());
        EXPECT_TRUE(user.boxes.empty());
        // The window goes before the next round's start() replaces the settings object it points
        // to.
        window.reset();
    }
}

TEST_F(SettingsWindowTest, AStoredMachineNumberThatIsNoMachineNumberIsShownWholeReportedAndTheRestIsRead)
{
    // Longer than the two digits one can type: shown whole, never cut to its first two. A number
    // past FF is named out of range, not "no number".
    const QString range = U(sClockIdRangeFmt);
    // The texts are read as hexadecimal: "123" is 291 and "0100" is 256, both past FF, which is
    // 255. FFFFFFFF would be -1 in a signed 32-bit number and must still be reported as out of
    // range.
    const struct {
        const char *stored;
        QString message;
    } cases[] = {
        {"ZZ", U(sInvalidInteger).arg(QStringLiteral("ZZ"))},
        {"123", range.arg(QStringLiteral("123"), QStringLiteral("00"), QStringLiteral("FF"))},
        {"0100", range.arg(QStringLiteral("0100"), QStringLiteral("00"), QStringLiteral("FF"))},
        {"FFFFFFFF", range.arg(QStringLiteral("FFFFFFFF"), QStringLiteral("00"), QStringLiteral("FF"))},
    };
    for (const auto &c : cases) {
        const char *stored = c.stored;
        SCOPED_TRACE(stored);
        user.boxes.clear();
        writeFile(QStringLiteral("tl310.ini"), QByteArray("[Device]\nClock_id=") + stored + "\nGroup Station=3\n");
        TfrmMain &w = start();
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR | MB_OK);
        EXPECT_EQ(user.boxes[0].text, c.message);
        EXPECT_EQ(w.edClock_id->text(), QString::fromLatin1(stored));
        // The up-down keeps its default of 1, since there is no valid number to give it.
        EXPECT_EQ(w.udClock_id->position(), 1);
        // The station's key is there to show that a bad machine number does not end the reading of
        // the other settings.
        EXPECT_EQ(w.cbGroupStation->currentIndex(), 3);

        // The connect action refuses it the same way before any device call.
        EXPECT_CALL(mock, OpenCommPort(::testing::_, ::testing::_)).Times(0);
        user.boxes.clear();
        // The expectation above is checked and removed within the round, so that the next start
        // meets a mock without it.
        TfrmMain::Execute(w.actConnect);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].text, c.message);
        ::testing::Mock::VerifyAndClearExpectations(&mock);

        // The operator's text is stored as it stands, not replaced.
        EXPECT_TRUE(w.close());
        // The bad text does not stop the close either, so the operator finds the same text again
        // at the next start.
        EXPECT_TRUE(lines().contains(QStringLiteral("Clock_id=") + stored));
        window.reset();
    }
}

TEST_F(SettingsWindowTest, StoredTextsLongerThanTheTypingLimitAreShownWhole)
{
    // "001" has three digits but its value is 1, so unlike "0100" above it brings no message. Both
    // passwords are fourteen characters long, two more than the default twelve-character key
    // length used elsewhere.
    writeFile(QStringLiteral("tl310.ini"), QByteArray("[Device]\nClock_id=001\nIC Card Password A=") +
                                               stored(QStringLiteral("A0A1A2A3A4A5A6")) +
                                               "\nDevice Password=" + stored(QStringLiteral("12345678901234")) + "\n");
    TfrmMain &w = start();
    EXPECT_TRUE(user.boxes.empty());
    // QLineEdit cuts what setText() is given to its maximum length, so the limit of two must have
    // been lifted for this text to appear whole.
    EXPECT_EQ(w.edClock_id->text(), "001");
    EXPECT_EQ(w.udClock_id->position(), 1);
    EXPECT_EQ(w.edICCardPwdA->text(), "A0A1A2A3A4A5A6");
    EXPECT_EQ(w.edBCardPwdA->text(), "A0A1A2A3A4A5A6");
    EXPECT_EQ(w.edDevicePwd->text(), "12345678901234");
    // Typing keeps its limit once the machine number is two digits again.
    w.edClock_id->setText(QStringLiteral("2"));
    // The exit handler is called directly. It pads the number to two digits, and the limit of two
    // characters is in force again afterwards.
    w.edClock_idExit();
    EXPECT_EQ(w.edClock_id->text(), "02");
    EXPECT_EQ(w.edClock_id->maxLength(), 2);
    // Nothing was cut on the way back either.
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(lines().contains(QStringLiteral("IC Card Password A=") +
                                 QString::fromLatin1(stored(QStringLiteral("A0A1A2A3A4A5A6")))));
}

TEST_F(SettingsWindowTest, LeavingThePortAndBaudListsWritesAtOnce)
{
    TfrmMain &w = start();
    w.cbComPort->setCurrentIndex(4);
    leave(w.cbComPort);
    // Leaving a list writes that list's own key and nothing else: the file did not exist before
    // and now holds a single key. The remaining keys wait for the close.
    EXPECT_THAT(lines(), ElementsAre("[Device]", "ComPort=5"));
    w.cbComRate->setCurrentIndex(1);
    leave(w.cbComRate);
    EXPECT_THAT(lines(), ElementsAre("[Device]", "ComPort=5", "BaudRate=19200"));
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(SettingsWindowTest, WhatElseIsInTheFileSurvivesAClose)
{
    writeFile(QStringLiteral("tl310.ini"), "; operator's notes\n[Other]\nx=1\n[Device]\nComPort=3\nUnknown Key=abc\n");
    TfrmMain &w = start();
    EXPECT_EQ(w.cbComPort->currentIndex(), 2);
    EXPECT_TRUE(w.close());
    const QStringList after = lines();
    ASSERT_GE(after.size(), 5);
    // ComPort stays at its old place under [Device]; a key that exists is rewritten where it
    // stands and not added again at the end.
    EXPECT_THAT(after.mid(0, 5), ElementsAre("; operator's notes", "[Other]", "x=1", "[Device]", "ComPort=3"));
    EXPECT_TRUE(after.contains("Unknown Key=abc"));
    // Four lines that are not keys of [Device], eleven keys of the window and the unknown one make
    // sixteen, so ComPort, which was there before, is not in the file twice.
    EXPECT_EQ(after.size(), 4 + 11 + 1); // the ten keys and "Record Card Serial"
}

TEST_F(SettingsWindowTest, WithoutASettingsObjectTheDefaultsAreShownAndACloseWritesNothing)
{
    // A null settings pointer is a permitted way to run the window: reading gives the defaults,
    // and both ways of writing, leaving a list and closing, are passed over without a message.
    TfrmMain &w = makeWindow(nullptr, nullptr);
    EXPECT_EQ(w.cbComPort->currentIndex(), 0);
    EXPECT_EQ(w.DeviceSession.BlockCode, 2);
    EXPECT_EQ(w.cbSector->currentIndex(), 1);
    w.cbComPort->setCurrentIndex(4);
    leave(w.cbComPort);
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(user.boxes.empty());
    // The model list written by SetUp is the one file there, so no settings file was created under
    // any name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Models.ini"});
}

TEST_F(SettingsWindowTest, GarbageStartsWithTheDefaults)
{
    const QByteArray cases[] = {
        QByteArray(100000, 'x'),                           // one huge line
        "ComPort=5\nBaudRate=19200\nGroup Check=1\n",      // no section
        "\x01\x02\xFF\xFE\x80[\x9F]==\n\t\t\r\r\n]]]]\n",  // binary
        "[Device]\nComPort=\nBlock=0x\nGroup Check=yes\n", // values that do not convert
    };
    for (const QByteArray &garbage : cases) {
        // The contents may not be printable, so the trace shows their first sixteen bytes in hex.
        SCOPED_TRACE(garbage.left(16).toHex().constData());
        writeFile(QStringLiteral("tl310.ini"), garbage);
        TfrmMain &w = start();
        EXPECT_EQ(w.cbComPort->currentIndex(), 0);
        EXPECT_EQ(w.cbComRate->currentText(), "9600");
        EXPECT_EQ(w.DeviceSession.BlockCode, 2);
        EXPECT_FALSE(w.cbGroupCheck->isChecked());
        // A file that can be read but makes no sense is not a failed load, so the start says
        // nothing. The test after this one has the opposite case, where the load itself fails.
        EXPECT_TRUE(user.boxes.empty());
        window.reset();
    }
}

// Settings the start could not read are never replaced by the window's defaults.
TEST_F(SettingsWindowTest, AFileThatCouldNotBeReadIsNeverWrittenOver)
{
    const char raw[] = "[Device]\nComPort=5\n\0\0\0BaudRate=19200\n";
    // The length is given explicitly because the text contains NUL bytes, at which a conversion
    // from a plain C string would stop. One is taken off for the literal's own terminator.
    const QByteArray unreadable(raw, sizeof raw - 1);
    writeFile(QStringLiteral("tl310.ini"), unreadable);
    const std::string name = QDir::toNativeSeparators(iniPath()).toStdString();

    TfrmMain &w = start();
    ASSERT_EQ(user.boxes.size(), 1u) << "the start did not say the settings were not read";
    EXPECT_THAT(user.boxes[0].text.toStdString(), HasSubstr(name));
    // ComPort=5 stands before the NUL bytes, but the default is shown: a file that fails to load
    // is not used in part.
    EXPECT_EQ(w.cbComPort->currentIndex(), 0);

    // Leaving the port list does not write and does not nag.
    w.cbComPort->setCurrentIndex(2);
    leave(w.cbComPort);
    EXPECT_EQ(user.boxes.size(), 1u);

    // The close says so once and lets the operator go.
    EXPECT_TRUE(w.close());
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[1].flags, MB_ICONERROR | MB_OK);
    EXPECT_THAT(user.boxes[1].text.toStdString(), HasSubstr(name));
    EXPECT_THAT(user.boxes[1].text.toStdString(), HasSubstr(sSettingsNotRead));
    EXPECT_EQ(contents(), unreadable);
}

TEST_F(SettingsWindowTest, TheBatchKeysTakeTheCardIssuingKeysAfterARestart)
{
    TfrmMain &w = start();
    w.edICCardPwdA->setText("111111111111");
    w.edICCardPwdB->setText("222222222222");
    // Values different from the issuing keys are typed here, so that the check after the restart
    // can tell which pair came back.
    w.edBCardPwdA->setText("AAAAAAAAAAAA");
    w.edBCardPwdB->setText("BBBBBBBBBBBB");
    TfrmMain &again = restart();
    EXPECT_EQ(again.edBCardPwdA->text(), "111111111111");
    EXPECT_EQ(again.edBCardPwdB->text(), "222222222222");
}

#ifdef Q_OS_UNIX
TEST_F(SettingsWindowTest, AFailingWriteAtCloseKeepsTheWindowOpenAndTheOldFileWhole)
{
    const QByteArray old = "; notes\n[Device]\nComPort=3\nBaudRate=19200\nGroup Station=2\n";
    writeFile(QStringLiteral("tl310.ini"), old);
    TfrmMain &w = start();
    w.cbComPort->setCurrentIndex(6);
    w.cbGroupStation->setCurrentIndex(9);
    // Hidden files are listed too, so that a temporary file left under a dotted name would be
    // noticed.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    {
        // The old file is longer than sixteen bytes, so the new contents cannot be written under
        // this limit. The block ends the limit before the window is closed a second time.
        FileSizeLimit full(16);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(w.close()) << "the window closed although its settings were not written";
    }
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR | MB_OK);
    EXPECT_THAT(user.boxes[0].text.toStdString(), HasSubstr(QDir::toNativeSeparators(iniPath()).toStdString()));
    // The failure must not touch the old file: the new contents may replace it only once they are
    // written in full.
    EXPECT_EQ(contents(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before) << "a half-written file was left";

    // Nothing the operator set was lost: with room on the disk again the next close stores it.
    TfrmMain &again = restart();
    EXPECT_EQ(again.cbComPort->currentIndex(), 6);
    EXPECT_EQ(again.cbGroupStation->currentIndex(), 9);
    // Still the one box from the failed close: the second close stored everything without a
    // message.
    EXPECT_EQ(user.boxes.size(), 1u);
}
#endif

} // namespace
