// The cheapest window Qt can show, for the start-up comparison: a QMainWindow whose central
// widget is a QTabWidget with one page, in a program that links Qt Widgets and nothing else.
//
//   tl310-bench-bare [--size WIDTHxHEIGHT]
//
// --size gives it the program window's size, so that both paint the same area. Prints app_ms
// (QApplication), show_ms and show_cpu_ms (construct and show), spawn_to_shown_ms (from the
// spawn to the painted window, under tl310-bench-spawn).
#include "StartupProbe.h"

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>

#include <cstring>

using namespace startup_probe;

int main(int argc, char **argv)
{
    int width = 0, height = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2) {
            std::fprintf(stderr, "usage: tl310-bench-bare [--size WIDTHxHEIGHT]\n");
            return 2;
        }
    }
    const auto tApp = Clock::now();
    QApplication app(argc, argv);
    const double appMs = msSince(tApp);

    const double cpu0 = cpuMs();
    const auto t0 = Clock::now();
    double sinceSpawn;
    {
        QMainWindow w;
        auto *tabs = new QTabWidget(&w);
        tabs->addTab(new QWidget, QStringLiteral("1"));
        w.setCentralWidget(tabs);
        if (width > 0 && height > 0)
            w.resize(width, height);
        waitShown(w);
        sinceSpawn = msSinceSpawn();
    }
    const double showMs = msSince(t0);
    std::printf("app_ms=%.1f\nshow_ms=%.1f\nshow_cpu_ms=%.1f\n", appMs, showMs, cpuMs() - cpu0);
    if (sinceSpawn >= 0)
        std::printf("spawn_to_shown_ms=%.1f\n", sinceSpawn);
    return 0;
}
