// Photographs the real main window, one picture per page, for the README and docs/.
// Run through tools/screenshots, which starts it under a virtual X server.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QThread>

#include "app/Main.h"
#include "app/Startup.h"
#include "device/simulator/SimulatedIssuer.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(out);
    InstallFontFallbacks();
    SimulatedIssuer issuer;
    TfrmMain window(issuer, nullptr, true);
    window.show();
    for (int page = 0; page < window.PageControl1->count(); ++page) {
        window.PageControl1->setCurrentIndex(page);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        const QPixmap picture = shot.isNull() || shot.width() < 10 ? window.grab() : shot;
        const QString file = QStringLiteral("%1/page%2.png").arg(out).arg(page + 1);
        if (!picture.save(file))
            return 1;
    }
    return 0;
}
