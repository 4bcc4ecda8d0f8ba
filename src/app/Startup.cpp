#include "app/Startup.h"
#include "app/BridgeWait.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QFont>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "simwindow/CardStore.h"
#include "platform/Errors.h"
#include "app/Main.h"
#include "platform/InstalledFonts.h"
#include "platform/Language.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/ScreenFit.h"
#include "simwindow/SimulatorWindow.h"
#include "settings/SettingsFile.h"
#include "platform/TL_Consts.h"
#include "device/VendorLibrary.h"
#ifndef _WIN32
#include "cards/CodePage.h"
#include "device/wine/BridgeLibrary.h"
#include "device/wine/HostPlan.h"
#include "app/PortMapDialog.h"
#endif
#include "device/simulator/SimulatedIssuer.h"

using namespace TL_Consts;

void InstallFontFallbacks()
{
    // The window asks for the classic Song face; where the system lacks it any installed CJK
    // face stands in, so that no Chinese text is drawn as boxes.
    QFont::insertSubstitutions(QString::fromUtf8(sFontName),
                               {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei"),
                                QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                                QStringLiteral("AR PL UMing CN"), QStringLiteral("Droid Sans Fallback")});
}

StartupWarmUp::StartupWarmUp()
{
    try {
        // Asking for the formats loads every image plugin, as the first icon's reader would.
        thread_ = HelperThread([] { (void)QImageReader::supportedImageFormats(); });
    } catch (const std::system_error &) {
        // No thread: the first icon loads them itself.
    }
}

#ifndef _WIN32
namespace {

// A Windows library needs Wine and a host program of its bitness; what is missing is named with
// what to install, and the simulated issuer stands in.
QString windowsLibraryProblem(const QString &programDir, const std::string &library, const WineSearch &wine,
                              const std::string &installedHostDir, HostPlan *ready)
{
    std::vector<std::string> hostDirs{programDir.toStdString()};
    if (!installedHostDir.empty())
        hostDirs.push_back(installedHostDir);
    const HostPlan plan =
        PlanHost(library, hostDirs, programDir.toStdString(), qEnvironmentVariable("WINEPREFIX").toStdString(), wine);
    const QString file = QString::fromStdString(library);
    switch (plan.status) {
    case HostPlan::Status::NeedsWine64: return QString::fromUtf8(sWine64Missing).arg(file);
    case HostPlan::Status::NeedsWine32: return QString::fromUtf8(sWine32Missing).arg(file);
    case HostPlan::Status::OtherMachine: return QString::fromUtf8(sWineOtherMachine).arg(file);
    case HostPlan::Status::NoHost:
        return QString::fromUtf8(sWineNoHost).arg(file, QString::fromLatin1(HostExeName(plan.arch)));
    case HostPlan::Status::Ready: *ready = plan; break;
    case HostPlan::Status::NotWindows: break;
    }
    return {};
}

} // namespace

DeviceChoice ChooseDevice(const QString &programDir)
{
    return ChooseDevice(programDir, WineSearch{qEnvironmentVariable("PATH").toStdString()}, TL310_HOST_DIR);
}

DeviceChoice ChooseDevice(const QString &programDir, const WineSearch &wine, const std::string &installedHostDir)
#else
DeviceChoice ChooseDevice(const QString &programDir)
#endif
{
    DeviceChoice choice;
    const VendorLibraryLocation where = ChooseVendorLibraryPath(programDir.toStdString());
#ifndef _WIN32
    // The maker's own file beside the program counts too, as on Windows.
    std::string library = where.path;
    const QString dll = programDir + QStringLiteral("/Tessaline.dll");
    if (!where.fromEnvironment && QFileInfo::exists(dll))
        library = dll.toStdString();
    HostPlan ready;
    choice.error = windowsLibraryProblem(programDir, library, wine, installedHostDir, &ready);
    if (ready.status == HostPlan::Status::Ready) {
        // The library's ANSI calls see the code page the program reads and writes card texts in.
        ready.codePage = codePages().systemCodePage() == 950 ? 950 : 936;
        // Wine starts at the first device call, not now.
        choice.library = std::make_unique<BridgeLibrary>(ready, PortMap());
        return choice;
    }
    if (!choice.error.isEmpty()) {
        choice.library = std::make_unique<SimulatedIssuer>();
        choice.simulated = true;
        return choice;
    }
#endif
    VendorLoadResult loaded = LoadVendorLibrary(where.path);
    switch (loaded.status) {
    case VendorLoadResult::Status::Loaded: choice.library = std::move(loaded.library); return choice;
    case VendorLoadResult::Status::Failed: {
        const QString file = QString::fromStdString(loaded.path);
        choice.error =
            loaded.missingFunction.empty()
                ? QString::fromUtf8(sVendorLoadError).arg(file, QString::fromStdString(loaded.systemError))
                : QString::fromUtf8(sVendorMissingFunction).arg(file, QString::fromStdString(loaded.missingFunction));
        break;
    }
    case VendorLoadResult::Status::NotPresent: break;
    }
    choice.library = std::make_unique<SimulatedIssuer>();
    choice.simulated = true;
    return choice;
}

void PlaceMainWindow(QWidget &window)
{
    const QRect area = AvailableArea(window);
    SizeWithin(window, area);
    window.move(area.center() - window.frameGeometry().center() + window.pos());
    MoveWithin(window, area);
}

void PlaceBeside(QWidget &window, QWidget &beside, const std::function<void()> &narrow)
{
    const QRect area = AvailableArea(beside);
    if (area.isEmpty())
        return;
    SizeWithin(beside, area);
    SizeWithin(window, area);
    const QMargins outer = FrameMargins(beside);
    const QMargins frame = FrameMargins(window);
    const int besideWidth = beside.width() + outer.left() + outer.right();
    // Side by side where the window, narrowed as far as its contents allow, fits beside.
    const int room = area.width() - besideWidth - frame.left() - frame.right();
    if (room < window.minimumSizeHint().width() && narrow) {
        narrow();
        SizeWithin(window, area);
    }
    if (room >= window.minimumSizeHint().width()) {
        if (window.width() > room)
            window.resize(room, window.height());
        const int width = besideWidth + window.width() + frame.left() + frame.right();
        // The pair moved left only as far as it must to fit.
        const int left = std::max(area.left(), std::min(beside.x(), area.right() + 1 - width));
        beside.move(left, beside.y());
        MoveWithin(beside, area);
        window.move(beside.x() + besideWidth, beside.y());
        MoveWithin(window, area);
        return;
    }
    // No room for both side by side: the window covers the right part of the screen.
    window.move(area.right() + 1 - window.width() - frame.left() - frame.right(), beside.y());
    MoveWithin(window, area);
}

void ShowProgramWindows(QWidget &main, SimulatorWindow *simulator)
{
    // Placed before they are shown: a window manager takes the position a window is mapped
    // with, and may place a window moved only afterwards by its own rule.
    PlaceMainWindow(main);
    main.show();
    if (!simulator) {
        PlaceAgainWhenFramed(main, [&main] { MoveWithin(main, AvailableArea(main)); });
        return;
    }
    const auto stack = [simulator] { simulator->setStacked(true); };
    PlaceBeside(*simulator, main, stack);
    simulator->show();
    // The main window is mapped first: once the simulator window has its frame, both have.
    PlaceAgainWhenFramed(*simulator, [&main, simulator, stack] { PlaceBeside(*simulator, main, stack); });
}

int RunProgram(QApplication &app)
{
    const StartupWarmUp warmUp;
    InstallFontFallbacks();
    InstallProgramLanguage();
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString programDir = program.absolutePath();
    // The settings live beside the program, named after it: tl310 keeps tl310.ini.
    auto settings = std::make_unique<SettingsFile>(programDir + QLatin1Char('/') + program.completeBaseName() +
                                                   QStringLiteral(".ini"));

    DeviceChoice device = ChooseDevice(programDir);
#ifndef _WIN32
    // The maker's Windows library reads the port map each time its host starts.
    if (auto *bridge = dynamic_cast<BridgeLibrary *>(device.library.get())) {
        SettingsFile *file = settings.get();
        bridge->host().setPortSource([file] { return ReadPortMap(*file); });
        // The first connect of the session then finds the prefix's server running.
        bridge->host().keepServerWarm();
    }
#endif
    if (!device.error.isEmpty()) {
        // The box reads the font configuration too: the read already under way serves it.
        AwaitFontConfig();
        QApplication::setApplicationName(QString::fromUtf8(sAppTitle));
        ShowApplicationError(device.error);
    }

    // The simulated issuer behaves like hardware: its cards and settings outlast the run, and
    // each call takes as long as it would on the serial link.
    auto *simulator = device.simulated ? static_cast<SimulatedIssuer *>(device.library.get()) : nullptr;
    std::unique_ptr<CardStore> cards;
    if (simulator) {
        simulator->setSerialTiming(true);
        cards = std::make_unique<CardStore>(CardStoreFileNameFor(settings->fileName()));
        cards->load(*simulator);
    }

    auto *window = new TfrmMain(*device.library, settings.get(), device.simulated, nullptr,
                                TfrmMain::HiddenPages::AfterFirstPaint);
    std::unique_ptr<SimulatorWindow> simWindow;
    if (simulator) {
        // A window of its own rather than the main window's child, so that a box the main window
        // puts up, modal to that window only, leaves the simulated reader usable. It never keeps
        // the program alive and goes when the main window has closed.
        simWindow = std::make_unique<SimulatorWindow>(*simulator, cards.get());
        simWindow->setAttribute(Qt::WA_QuitOnClose, false);
    }
    ShowProgramWindows(*window, simWindow.get());
#ifndef _WIN32
    // Once the window is up, the host of the maker's library is started, so that the first
    // connect does not wait for Wine; the window keeps painting meanwhile.
    if (auto *bridge = dynamic_cast<BridgeLibrary *>(device.library.get()))
        QTimer::singleShot(0, window, [bridge] { bridge->startHostAhead(); });
#endif
    int result = 0;
    {
        // Only while the loop runs: the window's own teardown below calls the library too, and no
        // event may reach a window that is being destroyed.
        BridgeWaitScope bridgeWait;
        result = app.exec();
    }
    simWindow.reset();

    // The settings object goes first; the window's destruction (disconnecting the issuer, freeing
    // the card list) comes after and no longer touches it.
    window->Settings = nullptr;
    settings.reset();
    delete window;
    // Last, after the disconnect gave the issuer its clock mode back.
    if (cards && !cards->save(*simulator))
        ShowMsg(cards->lastError(), MB_ICONERROR);
    return result;
}
