#include "app/Startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QScreen>
#include <memory>

#include "app/Errors.h"
#include "app/Main.h"
#include "app/SettingsFile.h"
#include "app/TL_Consts.h"
#include "device/VendorLibrary.h"
#include "device/simulator/SimulatedIssuer.h"

using namespace TL_Consts;

void InstallFontFallbacks()
{
    // The window asks for the classic Song face; where the system lacks it any installed CJK
    // face stands in, so that no Chinese text is drawn as boxes.
    QFont::insertSubstitutions(QString::fromUtf8(sFontName),
                               {QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Zen Hei"),
                                QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                                QStringLiteral("Droid Sans Fallback")});
}

DeviceChoice ChooseDevice(const QString &programDir)
{
    DeviceChoice choice;
    const VendorLibraryLocation where = ChooseVendorLibraryPath(programDir.toStdString());
    VendorLoadResult loaded = LoadVendorLibrary(where.path);
    switch (loaded.status) {
    case VendorLoadResult::Status::Loaded:
        choice.library = std::move(loaded.library);
        return choice;
    case VendorLoadResult::Status::Failed: {
        const QString file = QString::fromStdString(loaded.path);
        choice.error = loaded.missingFunction.empty()
                           ? QString::fromUtf8(sVendorLoadError).arg(file, QString::fromStdString(loaded.systemError))
                           : QString::fromUtf8(sVendorMissingFunction)
                                 .arg(file, QString::fromStdString(loaded.missingFunction));
        break;
    }
    case VendorLoadResult::Status::NotPresent: break;
    }
    choice.library = std::make_unique<SimulatedIssuer>();
    choice.simulated = true;
    return choice;
}

int RunProgram(QApplication &app)
{
    InstallFontFallbacks();
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString programDir = program.absolutePath();
    // The settings live beside the program, named after it: tl310 keeps tl310.ini.
    auto settings = std::make_unique<SettingsFile>(programDir + QLatin1Char('/') + program.completeBaseName() +
                                                   QStringLiteral(".ini"));

    DeviceChoice device = ChooseDevice(programDir);
    if (!device.error.isEmpty()) {
        QApplication::setApplicationDisplayName(QString::fromUtf8(sAppTitle));
        ShowApplicationError(device.error);
    }

    auto *window = new TfrmMain(*device.library, settings.get(), device.simulated);
    window->show();
    if (QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->frameGeometry().center() + window->pos());
    const int result = app.exec();

    // The settings object goes first; the window's destruction (disconnecting the issuer, freeing
    // the card list) comes after and no longer touches it.
    window->Settings = nullptr;
    settings.reset();
    delete window;
    return result;
}
