// While the first call of the maker's Windows library makes the Wine prefix, the window's status
// panel says so, and says again what it said before once the prefix is there. A stand-in Wine
// makes the prefix and refuses everything after, so no Wine is needed.
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <sys/stat.h>

#include "device/wine/BridgeLibrary.h"
#include "platform/TL_Consts.h"
#include "support/WindowFixture.h"

namespace {

// Records the text of a label each time it is painted.
class PaintedTexts : public QObject {
  public:
    explicit PaintedTexts(QLabel *label) : m_label(label) { label->installEventFilter(this); }
    QStringList texts;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label && event->type() == QEvent::Paint)
            texts << m_label->text();
        return false;
    }

  private:
    QLabel *m_label;
};

class WinePrefixNotice : public WindowFixture {};

TEST_F(WinePrefixNotice, StatusPanelSaysThePrefixIsBeingMade)
{
    const std::string root = dir.path().toStdString();
    const std::string wine = root + "/wine64";
    {
        QFile script(QString::fromStdString(wine));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "[ \"$1\" = wineboot ] && touch \"$WINEPREFIX/system.reg\" && exit 0\n"
                     "exit 1\n");
    }
    ::chmod(wine.c_str(), 0755);
    HostPlan plan;
    plan.status = HostPlan::Status::Ready;
    plan.library = root + "/Tessaline.dll";
    plan.hostExe = root + "/tl310-dllhost-x86_64.exe";
    plan.prefix = root + "/wine-prefix";
    plan.wine = {wine, ""};
    BridgeLibrary lib(plan, {});

    TfrmMain &w = makeWindow(&lib);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QString before = w.lbDevice->text();
    PaintedTexts painted(w.lbDevice);
    EXPECT_THROW(lib.OpenCommPort(1, 9600), BridgeFailure);
    EXPECT_TRUE(painted.texts.contains(QString::fromUtf8(TL_Consts::sWinePrefixCreating)))
        << painted.texts.join('|').toStdString();
    EXPECT_EQ(w.lbDevice->text(), before);

    // With the prefix there, the next start says nothing of it.
    painted.texts.clear();
    EXPECT_THROW(lib.OpenCommPort(1, 9600), BridgeFailure);
    EXPECT_FALSE(painted.texts.contains(QString::fromUtf8(TL_Consts::sWinePrefixCreating)));
    window.reset(); // before the library it was made with
}

} // namespace
