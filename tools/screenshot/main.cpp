// Photographs the real main window, one picture per page, and the simulator window beside it,
// for the README and docs/. Run through tools/screenshots, which starts it under a virtual X server.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <string>

#include "app/Main.h"
#include "app/WholeCard.h"
#include "simwindow/SimulatorWindow.h"
#include "app/Startup.h"
#include "cards/CardNames.h"
#include "device/simulator/SimulatedIssuer.h"
#include "dumps/CardDump.h"

namespace {

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

bool photograph(QWidget &window, const QString &file)
{
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const QPixmap picture = shot.isNull() || shot.width() < 10 ? window.grab() : shot;
    return picture.save(file);
}

// A card issued through the library as the main window would issue it, so that the simulator
// window shows a holder record and marks the blocks the write changed.
void issueSampleCard(SimulatedIssuer &issuer)
{
    const int32_t h = issuer.OpenCommPort(SimulatedIssuer::kPort, SimulatedIssuer::kDefaultBaud);
    issuer.CallClock(h, SimulatedIssuer::kDefaultMachineNo);
    const std::string name = CardNameToLocal(u"张三");
    issuer.WriteICCardEx(h, "20240001", name.c_str(), "123456", 1005, 3, 0, 0, 0, 0, 0, -1, 0, 830, 0);
    issuer.CloseHandle(h);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(out);
    InstallFontFallbacks();
    SimulatedIssuer issuer;
    issuer.addBlankCard();
    TfrmMain window(issuer, nullptr, true);
    window.show();
    for (int page = 0; page < window.PageControl1->count(); ++page) {
        window.PageControl1->setCurrentIndex(page);
        settle();
        if (!photograph(window, QStringLiteral("%1/page%2.png").arg(out).arg(page + 1)))
            return 1;
    }

    // The whole-card window with the issued card in it, a value block and a sector whose
    // trailer would lock it, as an operator would look them over before writing a card.
    {
        CardDump dump;
        for (int n = 0; n < 64; ++n)
            dump.setBlock(n, issuer.rawCard(0)[static_cast<size_t>(n)]);
        dump.setBlock(4, {0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x04, 0xFB, 0x04, 0xFB});
        dump.blocks[11][8] = 0x81;
        for (int n = 52; n < 56; ++n)
            dump.forgetBlock(n);
        TfrmMain::Execute(window.actWholeCard);
        window.frmWholeCard->setDump(dump);
        window.frmWholeCard->move(0, 0);
        settle();
        if (!photograph(*window.frmWholeCard, QStringLiteral("%1/wholecard.png").arg(out)))
            return 1;
        window.frmWholeCard->close();
    }

    SimulatorWindow simulator(issuer, nullptr, &window);
    simulator.show();
    simulator.move(0, 0);
    simulator.selectCard(0);
    settle();
    issueSampleCard(issuer);
    settle();
    return photograph(simulator, QStringLiteral("%1/simulator.png").arg(out)) ? 0 : 1;
}
