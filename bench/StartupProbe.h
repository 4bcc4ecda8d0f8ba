// What the two start-up programs (the program's window and the bare one) measure, the same way
// in both: from the start of a window's construction until the platform has exposed it and its
// paint has run, the processor time of that stretch, and, when tl310-bench-spawn started the
// process, the time since the spawn.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace startup_probe {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Processor time of the whole process: on a machine shared with other work it tells what the
// wall time would be on an idle one better than the wall time does.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Milliseconds since tl310-bench-spawn started this process, or a negative value without it.
// steady_clock is CLOCK_MONOTONIC, one clock for every process of the machine.
inline double msSinceSpawn()
{
    const char *t0 = std::getenv("TL310_BENCH_SPAWN_NS");
    if (!t0)
        return -1;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return double(ns - std::atoll(t0)) / 1e6;
}

// Shown means: the platform has exposed the window and its first paint has run. A window paints
// all of itself in one pass, within one turn of the event loop: the turn in which a widget of the
// window got its paint event has drawn the window. What the window posted for later (such as the
// program's hidden pages, built after the first paint) is not waited for.
inline void waitShown(QWidget &w)
{
    struct PaintSeen : QObject {
        QWidget *window = nullptr;
        bool seen = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget *>(o)->window() == window)
                seen = true;
            return false;
        }
    } paint;
    paint.window = &w;
    QCoreApplication::instance()->installEventFilter(&paint);
    w.show();
    for (int i = 0; i < 1000 && !(paint.seen && w.windowHandle() && w.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(&paint);
}

} // namespace startup_probe
