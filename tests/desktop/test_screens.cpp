// The program's windows on the small screens of the operators' desks, through the xcb platform
// on Xvfb: the screen size is the run's (TL310_XVFB_SCREEN), the scale its QT_SCALE_FACTOR, the
// window manager its TL310_XVFB_WM. Without a manager the windows have no frames, and the
// placement must leave room for a usual one; with one, the real frames are checked. Also a real
// box and a real file dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>
#include <gmock/gmock.h>

#include "app/Main.h"
#include "app/Startup.h"
#include "app/WholeCard.h"
#include "device/simulator/SimulatedIssuer.h"
#include "platform/Language.h"
#include "platform/Operator.h"
#include "platform/ScreenFit.h"
#include "simwindow/SimulatorWindow.h"
#include "support/MockDeviceLibrary.h"
#include "support/ScriptedOperator.h"
#include "widgets/Hints.h"

namespace {

// The window's frame as placed, with the room a window manager's frame would take.
QRect withFrame(const QWidget &w)
{
    return QRect(w.pos(), w.size().grownBy(FrameMargins(w)));
}

class Screens : public ::testing::Test {
  protected:
    void SetUp() override
    {
        QDir::setCurrent(dir.path());
        area = QGuiApplication::primaryScreen()->availableGeometry();
    }
    // The main window and the simulated reader's, shown and placed as a start places them.
    void startProgramWindows()
    {
        // The start-up's boxes (no model list, no card list here) are answered, not shown.
        user = std::make_unique<ScriptedOperator>();
        main = std::make_unique<TfrmMain>(issuer, nullptr, true);
        reader = std::make_unique<SimulatorWindow>(issuer, nullptr);
        ShowProgramWindows(*main, reader.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reader.get()));
    }
    QTemporaryDir dir;
    QRect area;
    ::testing::NiceMock<MockDeviceLibrary> mock;
    std::unique_ptr<ScriptedOperator> user;
    SimulatedIssuer issuer;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<SimulatorWindow> reader;
};

TEST_F(Screens, BothWindowsAndTheWholeCardWindowAreWhollyOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty("TL310_XVFB_WM"))
        GTEST_SKIP() << "frames come and go while this runs: the test below is the one for a manager";
    RecordProperty("screen", QStringLiteral("%1x%2").arg(area.width()).arg(area.height()).toStdString());
    startProgramWindows();
    TfrmMain &main = *this->main;
    SimulatorWindow &reader = *this->reader;

    for (const QWidget *w : {static_cast<QWidget *>(&main), static_cast<QWidget *>(&reader)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(area.contains(withFrame(*w)))
            << "area " << area.width() << "x" << area.height() << " frame " << withFrame(*w).x() << ","
            << withFrame(*w).y() << " " << withFrame(*w).width() << "x" << withFrame(*w).height();
    }
    // Side by side, the reader's state above its cards where the screen is narrow.
    EXPECT_FALSE(withFrame(main).intersects(withFrame(reader)));

    TfrmWholeCard whole(main);
    whole.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&whole));
    EXPECT_TRUE(area.contains(withFrame(whole)));
    // The status line and the progress bar are inside the window, not cut at its bottom.
    EXPECT_TRUE(whole.rect().contains(whole.pbWhole->geometry()));
    EXPECT_GT(whole.pbWhole->height(), 0);
}

// The stacking of the managed windows, bottom first, as the window manager keeps it.
std::vector<WId> stacking()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    std::vector<WId> ids;
    if (!xprop.waitForFinished(10000))
        return ids;
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = id.globalMatch(out); it.hasNext();)
        ids.push_back(static_cast<WId>(it.next().captured().toULongLong(nullptr, 16)));
    return ids;
}

bool framed(const QWidget &w)
{
    return w.frameGeometry() != w.geometry();
}

// With a window manager the frames are real: each title bar lies on the screen, and the card
// hint stays above the simulated reader's window when the operator brings that to the front.
TEST_F(Screens, UnderAWindowManagerTitleBarsShowAndTheHintStaysOnTop)
{
    if (qEnvironmentVariableIsEmpty("TL310_XVFB_WM"))
        GTEST_SKIP() << "no window manager in this run";
    startProgramWindows();
    TfrmMain &main = *this->main;
    SimulatorWindow &reader = *this->reader;
    for (int i = 0; i < 250 && !(framed(main) && framed(reader)); ++i)
        QTest::qWait(20);
    ASSERT_TRUE(framed(main) && framed(reader)) << "the window manager gave no frames";
    // The second placement, with the real frames, and the manager's answer to it.
    const auto placed = [&] { return area.contains(main.frameGeometry()) && area.contains(reader.frameGeometry()); };
    for (int i = 0; i < 250 && !placed(); ++i)
        QTest::qWait(20);
    for (const QWidget *w : {static_cast<QWidget *>(&main), static_cast<QWidget *>(&reader)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(area.contains(w->frameGeometry()));
    }
    const QRect m = main.frameGeometry(), r = reader.frameGeometry();
    EXPECT_FALSE(m.intersects(r)) << m.x() << "," << m.y() << " " << m.width() << "x" << m.height() << " and " << r.x()
                                  << "," << r.y() << " " << r.width() << "x" << r.height();

    ShowHints(&main, QStringLiteral("请刷卡"));
    reader.raise();
    reader.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reader));
    QTest::qWait(100); // the manager's restacking arrives after the activation
    const std::vector<WId> order = stacking();
    const auto hint = std::find(order.begin(), order.end(), dlgHints->winId());
    const auto simulated = std::find(order.begin(), order.end(), reader.winId());
    CloseHints();
    ASSERT_NE(hint, order.end());
    ASSERT_NE(simulated, order.end());
    EXPECT_GT(hint - order.begin(), simulated - order.begin());
}

// Runs `look` on the modal dialog once the display shows it, then closes it.
void whenShown(std::function<void(QWidget *)> look)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return;
        poll->stop();
        poll->deleteLater();
        look(dialog);
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            box->buttons().value(0)->click();
        else if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
    });
    poll->start();
}

TEST_F(Screens, ARealBoxAndARealFileDialogSpeakChinese)
{
    ASSERT_TRUE(InstallProgramLanguage());
    QStringList buttons;
    whenShown([&](QWidget *box) {
        for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
            buttons << b->text();
    });
    systemOperator().messageBox(nullptr, QStringLiteral("写卡错误, 是否重试?"), QStringLiteral("错误"),
                                MB_YESNOCANCEL | MB_ICONERROR);
    buttons.sort();
    QStringList expected{StandardButtonText(QDialogButtonBox::Yes), StandardButtonText(QDialogButtonBox::No),
                         StandardButtonText(QDialogButtonBox::Cancel)};
    expected.sort();
    EXPECT_EQ(buttons, expected);

    QFile file(dir.filePath(QStringLiteral("card.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(11 * 1024 + 300, '\0'));
    file.close();
    QString title, sizeText;
    int sizeColumn = -1, sizeNeeded = 0;
    whenShown([&](QWidget *dialog) {
        auto *fd = qobject_cast<QFileDialog *>(dialog);
        ASSERT_NE(fd, nullptr);
        title = fd->windowTitle();
        auto *details = fd->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        // The folder's listing arrives from the file-system model's thread.
        const QModelIndex root = details->rootIndex();
        for (int i = 0; i < 500 && details->model()->rowCount(root) == 0; ++i)
            QTest::qWait(10);
        ASSERT_GT(details->model()->rowCount(root), 0);
        QApplication::processEvents();
        sizeColumn = details->header()->sectionSize(1);
        // What the view's own delegate asks for the widest size, padding included.
        QStyleOptionViewItem option;
        option.initFrom(details);
        option.font = details->font();
        option.fontMetrics = details->fontMetrics();
        for (int row = 0; row < details->model()->rowCount(root); ++row) {
            const QModelIndex size = details->model()->index(row, 1, root);
            const int needed = details->itemDelegate()->sizeHint(option, size).width();
            if (needed > sizeNeeded) {
                sizeNeeded = needed;
                sizeText = size.data().toString();
            }
        }
    });
    systemOperator().openFileName(nullptr, dir.path(), QString(), QStringLiteral("*.bin"));
    EXPECT_FALSE(sizeText.isEmpty());
    EXPECT_FALSE(sizeText.contains(QStringLiteral("KiB")) && sizeText.contains(QStringLiteral("Bytes")));
    EXPECT_GE(sizeColumn, sizeNeeded) << sizeText.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // The wrapper starts the X server; this tier is about what the xcb platform does.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
