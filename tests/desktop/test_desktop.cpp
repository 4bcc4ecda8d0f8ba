// What only a real display shows: the window and its boxes on an X server (Xvfb) through the
// xcb platform, driven by real key and mouse events, with the mock device library. Boxes are
// the real ones unless a test is about something else.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gmock/gmock.h>

#include "app/Main.h"
#include "device/simulator/SimulatedIssuer.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"
#include "settings/SettingsFile.h"
#include "simwindow/SimulatorWindow.h"
#include "support/MockDeviceLibrary.h"
#include "support/ScriptedOperator.h"
#include "widgets/Hints.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

constexpr int32_t kH = 7;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The title the X server holds for a window (_NET_WM_NAME, as window managers show it).
QString titleOnDisplay(QWidget *w)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("-notype"),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("<xprop failed>");
    // _NET_WM_NAME = "text"
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const int q = out.indexOf(QLatin1Char('"'));
    return q < 0 ? out : out.mid(q + 1, out.lastIndexOf(QLatin1Char('"')) - q - 1);
}

// Runs `f` on the next message box once it is on screen.
void whenBoxShows(std::function<void(QMessageBox *)> f)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, f] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        poll->stop();
        poll->deleteLater();
        f(box);
    });
    poll->start();
}

// The share of the window's pixels on the display (not the widget's own rendering) that are
// those the window paints: a window mapped but not yet painted shows whatever lay there.
double shareDrawnOnDisplay(QWidget *w)
{
    const QImage shown = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage painted = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != painted.size() || shown.isNull())
        return 0;
    int same = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            same += shown.pixel(x, y) == painted.pixel(x, y);
    return double(same) / (shown.width() * shown.height());
}

void settle(int ms = 100)
{
    QTest::qWait(ms);
}

} // namespace

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QFile models(dir.filePath("Models.ini"));
        ASSERT_TRUE(models.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        window.reset();
        QDir::setCurrent(oldCwd);
    }
    TfrmMain &show(SettingsFile *settings = nullptr)
    {
        window = std::make_unique<TfrmMain>(mock, settings);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    // The session as a connection leaves it, without the connect's calls.
    void connect()
    {
        window->DeviceSession.Handle = kH;
        window->DeviceSession.SavedClockMode = 3;
        window->DeviceSession.ClockMode = 1;
        window->actConnect->setEnabled(false);
        window->actDisConnect->setEnabled(true);
    }

    QTemporaryDir dir;
    QString oldCwd;
    NiceMock<MockDeviceLibrary> mock;
    std::unique_ptr<TfrmMain> window;
};

// ---- Message boxes: exact captions, Esc and the close button, modal to the owner only

TEST_F(DesktopTest, BoxCaptionsOnTheDisplayAreExactlyTheIconsCaptions)
{
    TfrmMain &w = show();
    EXPECT_EQ(titleOnDisplay(&w), U("TL-310 发卡器接口测试软件-Ver 1.01"));
    struct Case {
        int flags;
        const char *caption;
    };
    for (const Case &c : {Case{MB_ICONERROR, "错误"}, Case{MB_ICONWARNING, "警告"}, Case{MB_ICONINFORMATION, "提示"}}) {
        QString seen;
        whenBoxShows([&](QMessageBox *box) {
            seen = titleOnDisplay(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(ShowMsg(U("x"), c.flags), IDOK);
        EXPECT_EQ(seen, U(c.caption)) << c.flags;
    }
}

TEST_F(DesktopTest, EscAndCloseAnswerCancelOnlyWhereTheBoxHasCancel)
{
    show();
    struct Case {
        int flags;
        bool byClose; // the window's close button instead of Esc
        int result;   // Esc or close on a box without Cancel changes nothing; then Yes is clicked
    };
    for (const Case &c :
         {Case{MB_ICONWARNING | MB_YESNO, false, IDYES}, Case{MB_ICONWARNING | MB_YESNO, true, IDYES},
          Case{MB_ICONERROR | MB_YESNOCANCEL, false, IDCANCEL}, Case{MB_ICONERROR | MB_YESNOCANCEL, true, IDCANCEL}}) {
        bool stayedOpen = false;
        whenBoxShows([&](QMessageBox *box) {
            if (c.byClose)
                box->close();
            else
                QTest::keyClick(box, Qt::Key_Escape);
            settle(50);
            stayedOpen = box->isVisible();
            if (stayedOpen)
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        EXPECT_EQ(ShowMsg(U("写卡错误, 是否重试?"), c.flags), c.result) << c.flags << " " << c.byClose;
        EXPECT_EQ(stayedOpen, c.result == IDYES) << c.flags << " " << c.byClose;
    }
}

TEST_F(DesktopTest, SimulatorWindowStaysUsableWhileTheMainWindowAsks)
{
    TfrmMain &w = show();
    SimulatedIssuer issuer;
    SimulatorWindow sim(issuer, nullptr);
    sim.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sim));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const int before = sim.lvCards->topLevelItemCount();
    whenBoxShows([&](QMessageBox *box) {
        QTest::mouseClick(sim.btnNewBlank, Qt::LeftButton);
        settle();
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    EXPECT_EQ(ShowMsg(U("写卡错误, 是否重试?"), MB_ICONWARNING | MB_YESNO), IDNO);
    EXPECT_EQ(sim.lvCards->topLevelItemCount(), before + 1);
}

// The write's retry question, raised while the simulated reader's window is the active one,
// still holds the main window: a click on 脱机 does nothing until it is answered.
TEST_F(DesktopTest, WhileAWriteAsksAgainNoMainWindowActionRuns)
{
    TfrmMain &w = show();
    connect();
    w.DeviceSession.Model = 300; // an older model: one write call, then the question
    w.meCardNo->setText(QStringLiteral("1"));
    SimulatedIssuer issuer;
    SimulatorWindow sim(issuer, nullptr);
    sim.show();
    sim.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sim));
    ON_CALL(mock, WriteAllICCard(kH, _, _, _, _, _, _, _, _)).WillByDefault(Return(false));
    const QPoint disconnect = w.btnDisConnect->mapTo(&w, w.btnDisConnect->rect().center());
    bool ownedByMain = false, stillConnected = false;
    whenBoxShows([&](QMessageBox *box) {
        ownedByMain = box->parentWidget() == &w;
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, disconnect);
        settle();
        stillConnected = w.actDisConnect->isEnabled() && w.DeviceSession.Handle == kH;
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_TRUE(ownedByMain);
    EXPECT_TRUE(stillConnected);
    // The same click, with no question up, disconnects.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, disconnect);
    settle();
    EXPECT_FALSE(w.actDisConnect->isEnabled());
}

// ---- The hint window is on the display, text and tooltip colour, before the call blocks

TEST_F(DesktopTest, HintIsDrawnBeforeTheBlockingCall)
{
    ScriptedOperator user; // the boxes are not the subject here
    TfrmMain &w = show();
    connect();
    double drawnWhileBlocked = -1;
    QRgb background = 0;
    auto look = [&] {
        ASSERT_NE(dlgHints, nullptr);
        drawnWhileBlocked = shareDrawnOnDisplay(dlgHints);
        const QImage shot = dlgHints->screen()->grabWindow(dlgHints->winId()).toImage();
        background = shot.pixel(shot.width() / 2, shot.height() - 4);
    };
    struct Case {
        const char *name;
        std::function<void()> arrange, run;
    };
    const Case cases[] = {
        {"card read",
         [&] {
             ON_CALL(mock, ReadICCardEx).WillByDefault([&](auto...) {
                 look();
                 return false;
             });
         },
         [&] { TfrmMain::Execute(w.actReadCardInfo); }},
        {"serial number",
         [&] {
             ON_CALL(mock, ReadICCardSerialNo).WillByDefault([&](auto...) {
                 look();
                 return false;
             });
         },
         [&] { w.btnICSerialNo->click(); }},
        {"older model's write",
         [&] {
             w.DeviceSession.Model = 300;
             w.meCardNo->setText("123");
             w.meMoney->setText("0"); // the reads above emptied the fields
             w.edTimes->setText("0");
             ON_CALL(mock, WriteAllICCard).WillByDefault([&](auto...) {
                 look();
                 return true;
             });
         },
         [&] { TfrmMain::Execute(w.actWriteCardInfo); }},
    };
    for (const Case &c : cases) {
        delete dlgHints; // a window never shown before, as at the first card operation
        drawnWhileBlocked = -1;
        c.arrange();
        c.run();
        for (const auto &b : user.boxes)
            ADD_FAILURE() << c.name << ": " << b.text.toStdString();
        EXPECT_GT(drawnWhileBlocked, 0.99) << c.name;
        EXPECT_EQ(dlgHints->msg->text(), U("请刷卡"));
        ASSERT_NE(dlgHints, nullptr);
        EXPECT_EQ(QColor(background), dlgHints->palette().color(QPalette::ToolTipBase)) << c.name;
        EXPECT_NE(QColor(background), dlgHints->palette().color(QPalette::Window)) << c.name;
    }
}

// ---- Editing keys and filtered text in the character-filtered fields

TEST_F(DesktopTest, EditingKeysWorkAndArrivingTextIsFiltered)
{
    TfrmMain &w = show();
    w.edClock_id->setFocus();
    w.edClock_id->setText("0A");
    w.edClock_id->home(false);
    QTest::keyClick(w.edClock_id, Qt::Key_Delete);
    EXPECT_EQ(w.edClock_id->text(), "A");
    QTest::keyClick(w.edClock_id, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.edClock_id->text(), "0A");

    struct Case {
        QLineEdit *field;
        const char *arriving, *kept;
    };
    w.PageControl1->setCurrentWidget(w.tsMultiSectors);
    for (const Case &c :
         {Case{w.edSect1, "12-gz AB\n", "12AB"}, Case{w.edClock_id, "x1y2", "12"}, Case{w.meMoney, "-1,5.0", "15.0"}}) {
        c.field->setFocus();
        c.field->clear();
        QApplication::clipboard()->setText(QString::fromUtf8(c.arriving));
        QTest::keyClick(c.field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.field->text(), c.kept) << "pasted " << c.arriving;
        c.field->clear();
        QInputMethodEvent composed;
        composed.setCommitString(QString::fromUtf8(c.arriving));
        QApplication::sendEvent(c.field, &composed);
        EXPECT_EQ(c.field->text(), QString::fromUtf8(c.kept).left(c.field->maxLength() ? c.field->maxLength() : 99))
            << "composed " << c.arriving;
    }
}

// ---- Opening a drop-down list is not leaving it

TEST_F(DesktopTest, OpeningAListRunsNoExitHandlerLeavingItDoes)
{
    ScriptedOperator user; // records the exit handlers' boxes
    SettingsFile settings(dir.filePath("tl310.ini"));
    TfrmMain &w = show(&settings);
    connect();
    int setClientCode = 0;
    ON_CALL(mock, SetClientCode).WillByDefault([&](auto...) {
        ++setClientCode;
        return true;
    });
    auto storedPort = [&] { return settings.ReadInteger("Device", "ComPort", 0); };
    auto storedRate = [&] { return settings.ReadString("Device", "BaudRate", ""); };

    struct Case {
        QWidget *page;
        QComboBox *list;
        QWidget *elsewhere;
        std::function<void()> forget;  // clears the handler's trace
        std::function<bool()> applied; // the handler's trace
        bool appliedOnLeaving;
    };
    int calls0 = 0;
    const Case cases[] = {
        {w.tsSingleSector, w.cbSector, w.cbCardStyle, [&] { calls0 = setClientCode; },
         [&] { return setClientCode > calls0; }, true},
        {w.tsConnection, w.cbComPort, w.cbComRate, [&] { settings.WriteInteger("Device", "ComPort", 0); },
         [&] { return storedPort() == w.cbComPort->currentIndex() + 1; }, true},
        {w.tsConnection, w.cbComRate, w.cbComPort, [&] { settings.WriteString("Device", "BaudRate", ""); },
         [&] { return storedRate() == w.cbComRate->currentText(); }, true},
        // The key list applies a picked entry, nothing else.
        {w.tsSingleSector, w.cbPassword, w.cbCardStyle, [&] { calls0 = setClientCode; },
         [&] { return setClientCode > calls0; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list->objectName().toStdString());
        for (bool byTab : {true, false}) {
            w.PageControl1->setCurrentWidget(c.page);
            c.list->setFocus(Qt::OtherFocusReason);
            settle(20);
            c.forget();
            user.boxes.clear();
            QTest::mouseClick(c.list, Qt::LeftButton);
            settle();
            EXPECT_TRUE(c.list->view()->isVisible());
            // A choice made in the open list (the key list's is not picked: Esc closes it).
            if (c.list != w.cbPassword)
                c.list->setCurrentIndex((c.list->currentIndex() + 1) % c.list->count());
            settle();
            EXPECT_FALSE(c.applied()) << "applied when opened";
            EXPECT_TRUE(user.boxes.empty());
            QTest::keyClick(c.list->view(), Qt::Key_Escape);
            settle();
            EXPECT_FALSE(c.applied()) << "applied when closed";
            if (byTab)
                QTest::keyClick(c.list, Qt::Key_Tab);
            else
                QTest::mouseClick(c.elsewhere, Qt::LeftButton);
            settle();
            EXPECT_EQ(c.applied(), c.appliedOnLeaving) << "left by tab " << byTab;
            if (auto *other = qobject_cast<QComboBox *>(c.elsewhere); other && other->view()->isVisible())
                QTest::keyClick(other->view(), Qt::Key_Escape);
            settle(20);
        }
    }
    // The key list: picking an entry applies it.
    w.PageControl1->setCurrentWidget(w.tsSingleSector);
    calls0 = setClientCode;
    QTest::mouseClick(w.cbPassword, Qt::LeftButton);
    settle();
    QTest::keyClick(w.cbPassword->view(), Qt::Key_Down);
    QTest::keyClick(w.cbPassword->view(), Qt::Key_Return);
    settle();
    EXPECT_EQ(setClientCode, calls0 + 1);
    EXPECT_EQ(w.DeviceSession.BlockCode & 64, 64);
}

TEST_F(DesktopTest, LeavingACheckedFieldRunsItsCheck)
{
    ScriptedOperator user;
    TfrmMain &w = show();
    struct Case {
        QWidget *page;
        QLineEdit *field;
        const char *text;
        QWidget *elsewhere;
    };
    // Each text is refused by the field's check, so its box shows that the handler ran.
    for (const Case &c :
         {Case{w.tsMultiSectors, w.edSectNo, "16", w.edSect1}, Case{w.tsSingleSector, w.meMoney, "1.2.3", w.meName},
          Case{w.tsSingleSector, w.edTimes, "1.5", w.meName}}) {
        for (bool byTab : {true, false}) {
            w.PageControl1->setCurrentWidget(c.page);
            c.field->setFocus();
            settle(20);
            c.field->setText(c.text);
            user.boxes.clear();
            if (byTab)
                QTest::keyClick(c.field, Qt::Key_Tab);
            else
                QTest::mouseClick(c.elsewhere, Qt::LeftButton);
            settle();
            EXPECT_EQ(user.boxes.size(), 1u) << c.field->objectName().toStdString() << " by tab " << byTab;
            c.field->setText("0");
            w.cbCardStyle->setFocus();
            settle(20);
        }
    }
}

// ---- Closing the window

TEST_F(DesktopTest, ClosingGivesTheClockModeBackOnlyWhenConnected)
{
    {
        TfrmMain &w = show();
        connect();
        ::testing::InSequence order;
        EXPECT_CALL(mock, SetClockMode(kH, 3, _, _));
        EXPECT_CALL(mock, DisConnectClock(kH)).WillOnce(Return(true));
        w.close();
        settle();
        window.reset();
    }
    ::testing::Mock::VerifyAndClearExpectations(&mock);
    ::testing::StrictMock<MockDeviceLibrary> strict;
    auto w = std::make_unique<TfrmMain>(strict, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->close();
    settle();
    w.reset(); // a strict mock: any device call fails the test
}

int main(int argc, char **argv)
{
    // The wrapper starts the X server; this tier is about what the xcb platform does.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
