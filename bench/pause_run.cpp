// The pause of the batch run with the real clock and the real message processing: a list of one
// card, the pause after it set to TL310_PAUSE_SECONDS (default 10), every question answered Yes.
// Measures the processor time the whole process uses during the pause: from its first wait for
// messages to the end of its last.
//
//   tl310-bench-pause [--card-wait]
//
// With --card-wait the run measures the newer models' wait for a card instead: the issuer is a
// newer model whose reader answers at once that no card lies there, the card time-out is
// TL310_PAUSE_SECONDS, and the question after the failed wait is cancelled, which ends the run.
// The measured span is from the first message pump of the wait to that question.
//
// Prints key=value lines: pause_s, run_ms and run_cpu_ms (wall and processor time of the whole
// run, card write included), pause_ms (wall time of the pause), cpu_ms (user + system time of the
// process during the pause), cpu_pct (cpu_ms of pause_ms, in per cent of one core), cards.
#include "app/Main.h"
#include "device/simulator/SimClock.h"
#include "device/simulator/SimulatedIssuer.h"
#include "platform/Operator.h"

#include <QApplication>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWindow>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Answers Yes to every question; the clock and the message processing are the program's own.
class YesAtTheRealClock : public Operator {
  public:
    int messageBox(QWidget *, const QString &text, const QString &, int flags) override
    {
        // The failed card wait's question: the wait is over, and the run ends here.
        if (cardWait && flags == (MB_YESNOCANCEL | MB_ICONERROR)) {
            markEnd();
            return IDCANCEL;
        }
        if ((flags & 0xF0) != MB_ICONQUESTION)
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return (flags & 0x0F) == MB_OK ? IDOK : IDYES;
    }
    void beep(unsigned, unsigned) override { ++beeps; }
    uint32_t tickCount() override { return systemOperator().tickCount(); }
    // The card wait begins with a plain pump.
    void processMessages() override
    {
        if (cardWait)
            markStart();
        systemOperator().processMessages();
    }
    // The pause is what lies between the first wait and the end of the last one.
    void waitMessages(uint32_t milliseconds) override
    {
        markStart();
        systemOperator().waitMessages(milliseconds);
        if (!cardWait)
            markEnd();
    }
    void markStart()
    {
        if (!waiting) {
            waiting = true;
            pauseStart = std::chrono::steady_clock::now();
            pauseCpuStart = cpuMs();
        }
    }
    void markEnd()
    {
        pauseEnd = std::chrono::steady_clock::now();
        pauseCpuEnd = cpuMs();
    }
    bool inputQuery(QWidget *, const QString &, const QString &, QString &) override { return false; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    int execDialog(QDialog &) override { return 0; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, QString *) override
    {
        return {};
    }
    bool openUrl(const QUrl &) override { return false; }

    long beeps = 0;
    bool cardWait = false;
    bool waiting = false;
    std::chrono::steady_clock::time_point pauseStart, pauseEnd;
    double pauseCpuStart = 0, pauseCpuEnd = 0;
};

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

// A newer model's reader with nothing on it, answering every look at once: the window's own wait
// is all that keeps the process from spinning.
class EmptyReader : public SimulatedIssuer {
  public:
    using SimulatedIssuer::SimulatedIssuer;
    bool ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style) override
    {
        if (!empty)
            return SimulatedIssuer::ReadICCard(h, cardNo, name, money, times, style);
        *style = 0;
        return false;
    }
    bool empty = false;
};

} // namespace

int main(int argc, char **argv)
{
    const bool cardWait = argc > 1 && std::strcmp(argv[1], "--card-wait") == 0;
    const char *seconds = std::getenv("TL310_PAUSE_SECONDS");
    const QByteArray pause = seconds && *seconds ? QByteArray(seconds) : QByteArray("10");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 2;
    writeFile(QStringLiteral("Models.ini"), "TL-310=310\r\n");
    writeFile(QStringLiteral("List.txt"), "1001\tE01\tZhang\r\n");

    YesAtTheRealClock user;
    setOperator(&user);
    user.cardWait = cardWait;
    auto clock = std::make_shared<ManualSimClock>();
    EmptyReader issuer(clock);
    issuer.setSerialTiming(false);
    if (cardWait) {
        issuer.setModel(310, SimulatedIssuer::kDefaultVersion, SimulatedIssuer::kDefaultModelFlag);
        issuer.takeCardOff();
        issuer.empty = true;
    }
    int rc = 0;
    {
        TfrmMain w(issuer, nullptr, true);
        w.show();
        for (int i = 0; i < 1000 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents();
        w.PageControl1->setCurrentWidget(w.tsBatchMakeCard);
        TfrmMain::Execute(w.actConnect);
        if (!issuer.state().connected) {
            std::fprintf(stderr, "the window did not connect to the simulated issuer\n");
            return 1;
        }
        if (cardWait)
            w.edOverTime->setText(QString::fromLatin1(pause));
        else
            w.edBrushSpace->setText(QString::fromLatin1(pause));
        QCoreApplication::processEvents();
        user.beeps = 0;

        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuMs();
        TfrmMain::Execute(w.actStartWriteCard);
        const double c1 = cpuMs();
        const double run = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const long cards = user.beeps > 0 ? user.beeps - 1 : 0;
        const double wall = std::chrono::duration<double, std::milli>(user.pauseEnd - user.pauseStart).count();
        const double cpu = user.pauseCpuEnd - user.pauseCpuStart;
        std::printf("pause_s=%s\nrun_ms=%.1f\nrun_cpu_ms=%.1f\npause_ms=%.1f\ncpu_ms=%.1f\ncpu_pct=%.2f\ncards=%ld\n",
                    pause.constData(), run, c1 - c0, wall, cpu, wall > 0 ? 100.0 * cpu / wall : 0.0, cards);
        if (cards != (cardWait ? 0 : 1) || !user.waiting)
            rc = 1;
    }
    setOperator(nullptr);
    return rc;
}
