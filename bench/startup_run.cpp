// Start-up of the program's main window, for the comparison with tl310-bench-bare, on whatever
// platform QT_QPA_PLATFORM names (tools/bench uses offscreen):
//
//   tl310-bench-startup [--dir FOLDER] [--pages-with-window] [--warm ROUNDS]
//
// The window is TfrmMain over the simulated issuer with a settings file, in FOLDER, which holds
// the Models.ini and List.txt it reads at start-up; it builds the pages it does not show first
// after its first paint, as the program's window does, or with the window where
// --pages-with-window is given (the figure of the window built whole). Without --warm it is constructed and shown
// once in this fresh process; prints app_ms, show_ms, show_cpu_ms, spawn_to_shown_ms (as the
// bare program does), size (of the shown window), rows (card-list entries loaded) and models.
//
// With --warm, one window of each kind (the program's and the bare one, at the same size) is
// shown and closed first, so that what every Qt window pays once (platform, style, fonts) is
// paid; then the two are constructed and shown in turn ROUNDS times, and bare_ms and main_ms are
// the medians: the cost of the program's own window alone.
#include "Timing.h"
#include "StartupProbe.h"

#include "app/Main.h"
#include "settings/SettingsFile.h"
#include "app/Startup.h"
#include "batch/CardList.h"
#include "device/simulator/SimulatedIssuer.h"
#include "platform/InstalledFonts.h"
#include "platform/Language.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTabWidget>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace startup_probe;

namespace {

struct Shown {
    double ms = 0;
    double sinceSpawn = -1;
    int rows = 0;
    int models = 0;
    QSize size;
};

// As the program makes it, the pages it does not show first are built after its first paint;
// --pages-with-window builds them with the window, for the comparison.
TfrmMain::HiddenPages g_pages = TfrmMain::HiddenPages::AfterFirstPaint;

Shown showMain()
{
    SimulatedIssuer issuer;
    SettingsFile settings(QDir::current().filePath(QStringLiteral("tl310.ini")));
    Shown r;
    const auto t0 = Clock::now();
    {
        TfrmMain w(issuer, &settings, true, nullptr, g_pages);
        waitShown(w);
        r.sinceSpawn = msSinceSpawn();
        r.rows = w.CardList_ ? w.CardList_->size() : -1;
        r.models = int(w.ModelList.size());
        r.size = w.size();
    }
    r.ms = msSince(t0);
    return r;
}

double showBare(QSize size)
{
    const auto t0 = Clock::now();
    {
        QMainWindow w;
        auto *tabs = new QTabWidget(&w);
        tabs->addTab(new QWidget, QStringLiteral("1"));
        w.setCentralWidget(tabs);
        w.resize(size);
        waitShown(w);
    }
    return msSince(t0);
}

} // namespace

int main(int argc, char **argv)
{
    // As the program's main does.
    StartReadingFontConfig();
    QString dir;
    int warmRounds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--pages-with-window") == 0) {
            g_pages = TfrmMain::HiddenPages::WithWindow;
        } else if (std::strcmp(argv[i], "--warm") == 0 && i + 1 < argc) {
            warmRounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: tl310-bench-startup [--dir FOLDER] [--pages-with-window] [--warm ROUNDS]\n");
            return 2;
        }
    }
    if (!dir.isEmpty() && !QDir::setCurrent(dir)) {
        std::fprintf(stderr, "no folder %s\n", qPrintable(dir));
        return 2;
    }

    const auto tApp = Clock::now();
    QApplication app(argc, argv);
    const double appMs = msSince(tApp);
    // The program's start before its window, as RunProgram makes it.
    const StartupWarmUp warmUp;
    InstallFontFallbacks();
    InstallProgramLanguage();

    if (warmRounds == 0) {
        const double cpu0 = cpuMs();
        const Shown m = showMain();
        std::printf("app_ms=%.1f\nshow_ms=%.1f\nshow_cpu_ms=%.1f\n", appMs, m.ms, cpuMs() - cpu0);
        if (m.sinceSpawn >= 0)
            std::printf("spawn_to_shown_ms=%.1f\n", m.sinceSpawn);
        std::printf("size=%dx%d\nrows=%d\nmodels=%d\n", m.size.width(), m.size.height(), m.rows, m.models);
        return 0;
    }

    const Shown first = showMain();
    showBare(first.size);
    std::vector<double> bare, main;
    Shown last;
    for (int i = 0; i < warmRounds; ++i) {
        bare.push_back(showBare(first.size));
        last = showMain();
        main.push_back(last.ms);
    }
    std::printf("bare_ms=%.1f\nmain_ms=%.1f\nrows=%d\nmodels=%d\n", median(bare), median(main), last.rows, last.models);
    return 0;
}
