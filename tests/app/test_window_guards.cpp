// The main window's guards against what a stored setting or a second window could do: no clear
// of a block that is no information block, limits that come back, boxes that stay with the window whose action waits, a
// hint that counts the card wait down.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/FieldText.h"
#include "app/PortMapDialog.h"
#include "app/WholeCard.h"
#include "platform/TL_Consts.h"
#include "settings/SettingsFile.h"
#include "support/WindowFixture.h"
#include "widgets/ChDevPwd.h"
#include "widgets/Hints.h"
#include "widgets/UpDown.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::Return;

namespace {

constexpr int32_t kH = 5;
constexpr int32_t kNewerModel = 310;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

class WindowGuardsTest : public WindowFixture {
  protected:
    TfrmMain &startWith(const QByteArray &ini)
    {
        writeFile(QStringLiteral("Models.ini"), "A=310\n");
        writeFile(QStringLiteral("tl310.ini"), "[Device]\n" + ini);
        settings = std::make_unique<SettingsFile>(dir.filePath(QStringLiteral("tl310.ini")));
        return makeWindow(nullptr, settings.get());
    }
    void restart()
    {
        ASSERT_TRUE(window->close());
        window.reset();
        settings.reset();
    }
    std::unique_ptr<SettingsFile> settings;
};

// A stored block 0 or trailer would make the clear write zeros over the manufacturer's block or
// a sector's keys: the default block is taken instead, with the stored key, saved so and cleared.
TEST_F(WindowGuardsTest, AStoredBlockThatIsNoInformationBlockFallsBackToTheDefault)
{
    const struct {
        int stored;
        int32_t restored;
    } cases[] = {{0, 2}, {63, 2}, {64, 66}, {127, 66}, {3, 2}, {71, 66}, {6, 6}, {70, 70}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        TfrmMain &w = startWith("Block=" + QByteArray::number(c.stored) + "\n");
        EXPECT_EQ(w.DeviceSession.BlockCode, c.restored);
        EXPECT_EQ(w.GetBlockCode(), c.restored);

        w.DeviceSession.Handle = kH;
        EXPECT_CALL(mock, WriteCardMessage(kH, _, c.restored)).WillOnce(Return(true));
        TfrmMain::Execute(w.actCardInfoClear);
        ::testing::Mock::VerifyAndClearExpectations(&mock);

        restart();
        const SettingsFile saved(dir.filePath(QStringLiteral("tl310.ini")));
        EXPECT_EQ(saved.ReadInteger(U(sIniSection), U(sKeyBlock), -1), c.restored);
    }
}

TEST_F(WindowGuardsTest, TheInformationBlockClearNeverWritesBlockZeroOrATrailer)
{
    TfrmMain &w = makeConnectedWindow(kH, kNewerModel);
    EXPECT_CALL(mock, WriteCardMessage(_, _, _)).Times(0);
    for (int32_t code : {0, 64, 3, 67, 63}) {
        SCOPED_TRACE(code);
        user.boxes.clear();
        w.DeviceSession.BlockCode = code;
        TfrmMain::Execute(w.actCardInfoClear);
        EXPECT_EQ(user.texts(), std::vector<QString>{U(sInfoBlockNotData)});
    }
}

// A key longer than the field's limit is shown whole; once the operator shortens it to the
// limit, the limit holds again; the password dialog gets the key whole as well.
TEST_F(WindowGuardsTest, ALongStoredKeyIsShownWholeAndTheTypingLimitComesBack)
{
    TfrmMain &w = makeConnectedWindow(kH, kNewerModel);
    const QString longKey = QStringLiteral("0123456789ABCD");
    setCodeText(w.edDevicePwd, longKey);
    EXPECT_EQ(w.edDevicePwd->text(), longKey);

    QString preset;
    user.answerDialog([&](QDialog &d) {
        preset = dynamic_cast<TfrmChDevPwd &>(d).OldPw->text();
        return int(QDialog::Rejected);
    });
    TfrmMain::Execute(w.actSetDevicePwd);
    EXPECT_EQ(preset, longKey);

    w.edDevicePwd->setFocus();
    w.edDevicePwd->end(false);
    QTest::keyClick(w.edDevicePwd, Qt::Key_Backspace);
    EXPECT_GT(w.edDevicePwd->maxLength(), 12); // 13 characters still need the room
    QTest::keyClick(w.edDevicePwd, Qt::Key_Backspace);
    EXPECT_EQ(w.edDevicePwd->maxLength(), 12);
    QTest::keyClicks(w.edDevicePwd, QStringLiteral("EF"));
    EXPECT_EQ(w.edDevicePwd->text(), QStringLiteral("0123456789AB"));
}

TEST_F(WindowGuardsTest, UpAndDownKeysInTheSectorNumberStepItWithinItsRange)
{
    TfrmMain &w = makeWindow();
    w.edSectNo->setText(QStringLiteral("14"));
    const struct {
        Qt::Key key;
        const char *shown;
    } steps[] = {{Qt::Key_Up, "15"}, {Qt::Key_Up, "15"}, {Qt::Key_Down, "14"}};
    for (const auto &s : steps) {
        QTest::keyClick(w.edSectNo, s.key);
        EXPECT_EQ(w.edSectNo->text(), QString::fromLatin1(s.shown));
    }
    EXPECT_EQ(w.udSectNo->position(), 14);
    EXPECT_TRUE(w.edSect0->isEnabled());
    w.edSectNo->setText(QStringLiteral("1"));
    QTest::keyClick(w.edSectNo, Qt::Key_Down);
    EXPECT_EQ(w.edSectNo->text(), QStringLiteral("0"));
    EXPECT_FALSE(w.edSect0->isEnabled());
}

// With another window active (the simulated reader's during the card wait), the write's retry
// question still belongs to the main window.
TEST_F(WindowGuardsTest, ADeviceActionsBoxesBelongToTheMainWindowWhicheverWindowIsActive)
{
    TfrmMain &w = makeConnectedWindow(kH, 300);
    w.show();
    QWidget reader;
    reader.show();
    reader.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reader));
    EXPECT_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillOnce(Return(false));
    user.answer(IDCANCEL);
    w.meCardNo->setText(QStringLiteral("1"));
    TfrmMain::Execute(w.actWriteCardInfo);
    ASSERT_EQ(user.texts(), std::vector<QString>{U(sWriteRetry)});
    EXPECT_EQ(user.boxes[0].owner, &w);
}

// The whole-card window's actions keep their boxes: modal to it, they hold the main window too.
TEST_F(WindowGuardsTest, TheWholeCardWindowsActionsOwnTheirBoxes)
{
    TfrmMain &w = makeConnectedWindow(kH, kNewerModel);
    TfrmMain::Execute(w.actWholeCard);
    ASSERT_NE(w.frmWholeCard, nullptr);
    user.boxes.clear();
    ON_CALL(mock, ReadCardMessage(kH, _, _)).WillByDefault(Return(false));
    ON_CALL(mock, GetRecentErrCode()).WillByDefault(Return(8)); // no card
    w.frmWholeCard->btnWholeRead->click();
    ASSERT_FALSE(user.boxes.empty());
    EXPECT_EQ(user.boxes[0].owner, w.frmWholeCard);
}

TEST_F(WindowGuardsTest, TheCardHintCountsTheSecondsOfTheWaitDown)
{
    TfrmMain &w = makeConnectedWindow(kH, kNewerModel);
    ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault(Return(false));
    std::vector<QString> shown;
    user.onPump = [&] {
        if (dlgHints && dlgHints->isVisible() && (shown.empty() || shown.back() != dlgHints->msg2->text()))
            shown.push_back(dlgHints->msg2->text());
    };
    user.answer(IDCANCEL);
    w.meCardNo->setText(QStringLiteral("1"));
    TfrmMain::Execute(w.actWriteCardInfo);
    std::vector<QString> expected;
    for (int s = 10; s >= 0; --s)
        expected.push_back(U(sHintsSecondsLeftFmt).arg(s));
    EXPECT_EQ(shown, expected);
}

#ifndef _WIN32
TEST_F(WindowGuardsTest, ThePortMapShowsNoSamplePathsAndItsListShowsMappingsWhole)
{
    writeFile(QStringLiteral("tl310.ini"), "[Device]\n");
    settings = std::make_unique<SettingsFile>(dir.filePath(QStringLiteral("tl310.ini")));
    TfrmMain &w = makeWindow(nullptr, settings.get());
    w.show();
    const int before = w.cbComPort->sizeHint().width();
    const QString path = QStringLiteral("/dev/serial/by-id/usb-issuer-if00-port0");
    user.answerDialog([&](QDialog &d) {
        auto &dlg = dynamic_cast<TdlgPortMap &>(d);
        for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n)
            EXPECT_TRUE(dlg.edPort(n)->placeholderText().isEmpty()) << n;
        dlg.edPort(1)->setText(path);
        return int(QDialog::Accepted);
    });
    TfrmMain::Execute(w.actPortMap);
    const QString item = w.cbComPort->itemText(0);
    EXPECT_TRUE(item.endsWith(path));
    EXPECT_GT(w.cbComPort->sizeHint().width(), before);
    EXPECT_GE(w.cbComPort->sizeHint().width(), w.cbComPort->fontMetrics().horizontalAdvance(item));
}

TEST_F(WindowGuardsTest, ThePortMapIsUnavailableWithTheSimulatedIssuerAndSaysWhy)
{
    writeFile(QStringLiteral("Models.ini"), "A=310\n");
    window = std::make_unique<TfrmMain>(mock, nullptr, true);
    EXPECT_FALSE(window->actPortMap->isEnabled());
    EXPECT_TRUE(window->actPortMap->text().contains(U(sMenuPortMapSimulated)));
    EXPECT_EQ(window->actPortMap->toolTip(), U(sPortMapNotForSimulator));
}
#endif
