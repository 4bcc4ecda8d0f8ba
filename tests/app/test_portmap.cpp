// The serial-port map: its settings section, the port list's items and the dialog that edits it.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/PortMapDialog.h"
#include "settings/SettingsFile.h"
#include "platform/TL_Consts.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;

namespace {

// The constants of TL_Consts are UTF-8 char arrays; as QString they can be compared with the
// window's texts and filled in with arg().
QString U(const char *s)
{
    return QString::fromUtf8(s);
}

class PortMapTest : public WindowFixture {
  protected:
    QString iniPath() const { return dir.filePath(QStringLiteral("tl310.ini")); }
    QByteArray iniText() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(PortMapTest, SectionReadAndWrittenKeyByKey)
{
    // Two of the five lines make entries. "com5 = /dev/pts/2" counts despite the lower case and
    // the blanks round the equals sign. COM6 has a blank in its path, COM17 lies past the sixteen
    // ports and COM9 has no path, so all three are passed over.
    writeFile(QStringLiteral("tl310.ini"),
              "[Device]\r\nComPort=3\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\ncom5 = /dev/pts/2\r\n"
              "COM6=bad path\r\nCOM17=/dev/ttyS9\r\nCOM9=\r\n");
    SettingsFile settings(iniPath());
    EXPECT_EQ(ReadPortMap(settings), (PortMap{{3, "/dev/ttyUSB0"}, {5, "/dev/pts/2"}}));

    WritePortMap(settings, {{3, "/dev/ttyACM0"}, {12, "/dev/serial/by-id/usb-A"}});
    SettingsFile again(iniPath());
    EXPECT_EQ(ReadPortMap(again), (PortMap{{3, "/dev/ttyACM0"}, {12, "/dev/serial/by-id/usb-A"}}));
    const QString section = U(sPortsSection);
    // The default "?" would come back for a missing key. An empty text therefore shows that a port
    // dropped from the map keeps its key with an empty value, while COM4, which was in neither
    // map, gets no key.
    EXPECT_EQ(again.ReadString(section, QStringLiteral("COM5"), QStringLiteral("?")), QString());
    EXPECT_EQ(again.ReadString(section, QStringLiteral("COM6"), QStringLiteral("?")), QString());
    EXPECT_FALSE(again.ValueExists(section, QStringLiteral("COM4")));
    EXPECT_EQ(again.ReadInteger(U(sIniSection), U(sKeyComPort), 0), 3);
}

TEST_F(PortMapTest, PortListShowsTheMapAndTheDialogChangesIt)
{
    writeFile(QStringLiteral("tl310.ini"), "[Device]\r\nComPort=3\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
    // The box count further down takes in the start as well, so the start must not show a box of
    // its own.
    writeFile(QStringLiteral("Models.ini"), "Demo=12\r\n");
    SettingsFile settings(iniPath());
    TfrmMain &w = makeWindow(nullptr, &settings);
    ASSERT_EQ(w.cbComPort->count(), 16);
    EXPECT_EQ(w.cbComPort->itemText(0), QStringLiteral("COM1"));
    // The item's index is the port number less one: COM3 is item 2.
    EXPECT_EQ(w.cbComPort->itemText(2), QStringLiteral("COM3 → /dev/ttyUSB0"));
    EXPECT_EQ(w.cbComPort->currentIndex(), 2);
    ASSERT_NE(w.actPortMap, nullptr);
    EXPECT_TRUE(w.mnConnection->actions().contains(w.actPortMap));

    // A pseudo-terminal gives a device path that this user can read and write without any
    // hardware. The master stays open until the dialog is done, because the path goes away with
    // it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString pty = QString::fromLocal8Bit(::ptsname(master));
    // The answer is lined up before the action is triggered, since trigger() runs the dialog to
    // its end.
    user.answerDialog([&](QDialog &d) {
        auto &dlg = static_cast<TdlgPortMap &>(d);
        EXPECT_EQ(dlg.edPort(3)->text(), QStringLiteral("/dev/ttyUSB0"));
        // A path with a blank is refused with a message and the dialog stays open.
        dlg.edPort(4)->setText(QStringLiteral("/dev/tty USB1"));
        dlg.accept();
        // QDialog's result starts as Rejected, so this value means the refused accept() never
        // reached the base class.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        dlg.edPort(4)->setText(pty);
        dlg.edPort(3)->clear();
        dlg.edPort(16)->setText(QStringLiteral("/dev/tl310-absent"));
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        return dlg.result();
    });
    w.actPortMap->trigger();
    ::close(master);

    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[0].text, U(sPortMapBadPath).arg(QStringLiteral("/dev/tty USB1")));
    // The pty is readable and writable; the absent device gets its warning, the map is kept.
    EXPECT_EQ(user.boxes[1].text, U(sPortMapMissing).arg(QStringLiteral("/dev/tl310-absent")));
    EXPECT_EQ(w.cbComPort->itemText(2), QStringLiteral("COM3"));
    EXPECT_EQ(w.cbComPort->itemText(3), QStringLiteral("COM4 → ") + pty);
    EXPECT_EQ(w.cbComPort->itemText(15), QStringLiteral("COM16 → /dev/tl310-absent"));
    // Relabelling the items must not move the selection: COM3 stays chosen though it has just lost
    // its path.
    EXPECT_EQ(w.cbComPort->currentIndex(), 2);
    SettingsFile stored(iniPath());
    // A fresh SettingsFile reads the disk while the window is still open, so the map was stored on
    // accepting and not at close.
    EXPECT_EQ(ReadPortMap(stored), (PortMap{{4, pty.toStdString()}, {16, "/dev/tl310-absent"}}));
}

TEST_F(PortMapTest, TheDialogSaysThatAPrefixTheOperatorNamedKeepsItsOwnPorts)
{
    // Without a prefix argument the dialog must not create the note at all, which is why the
    // lookup by object name gives null here.
    TdlgPortMap own(PortMap(), nullptr);
    EXPECT_EQ(own.findChild<QLabel *>(QStringLiteral("lbForeignPrefix")), nullptr);
    TdlgPortMap foreign(PortMap(), nullptr, QStringLiteral("/home/op/.wine"));
    const auto *note = foreign.findChild<QLabel *>(QStringLiteral("lbForeignPrefix"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), U(sPortMapForeignPrefix).arg(QStringLiteral("/home/op/.wine")));
}

} // namespace
