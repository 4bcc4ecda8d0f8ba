// The whole-card read of the whole-card window against the 64 block reads it is made of, on the
// simulated issuer with its serial timing on (each call takes as long as its bytes on the link):
//
//   tl310-bench-wholecard [ROUNDS]
//
// Each round reads the card once through the library alone and once through the window,
// alternately. The window is shown; its message processing is the real one, and the longest
// time between two passes of it (from the start of the read to its end) is the longest the
// window went unserviced.
//
// Prints key=value lines: rounds, library_ms and window_ms (medians), ratio (window / library),
// stall_ms (the longest gap over all rounds), unexpected (boxes other than the completion).
#include "Timing.h"
#include "app/Main.h"
#include "app/WholeCard.h"
#include "dumps/CardDump.h"
#include "device/simulator/SimulatedIssuer.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"

#include <QApplication>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Answers every box with OK and notes the gaps between message processing.
class DeskOperator : public Operator {
  public:
    int messageBox(QWidget *, const QString &text, const QString &, int) override
    {
        if (text != QString::fromUtf8(TL_Consts::sWholeReadDone)) {
            ++unexpected;
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
        }
        return IDOK;
    }
    void beep(unsigned, unsigned) override {}
    uint32_t tickCount() override { return static_cast<uint32_t>(msBetween(m_start, Clock::now())); }
    void processMessages() override
    {
        mark();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        last = Clock::now();
    }
    bool inputQuery(QWidget *, const QString &, const QString &, QString &) override { return ++unexpected, false; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return ++unexpected, QString();
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, QString *) override
    {
        return ++unexpected, QString();
    }
    int execDialog(QDialog &) override { return ++unexpected, 0; }
    bool openUrl(const QUrl &) override { return false; }

    void mark()
    {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, msBetween(last, now));
    }

    Clock::time_point last = Clock::now();
    double longest = 0;
    long unexpected = 0;

  private:
    Clock::time_point m_start = Clock::now();
};

// Every byte the issuer gives was read: all of every block, but key A in the trailers (bytes 0-5),
// which a card read does not give out.
bool readAsTheIssuerGivesIt(const CardDump &dump)
{
    for (int b = 0; b < CardDump::kBlocks; ++b) {
        for (int i = b % 4 == 3 ? 6 : 0; i < CardDump::kBlockSize; ++i)
            if (!dump.known[size_t(b)][size_t(i)])
                return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication app(argc, argv);
    DeskOperator user;
    setOperator(&user);

    SimulatedIssuer issuer;
    int rc = 0;
    {
        TfrmMain w(issuer, nullptr, true);
        w.show();
        TfrmMain::Execute(w.actConnect);
        if (!issuer.state().connected) {
            std::fprintf(stderr, "the window did not connect to the simulated issuer\n");
            return 1;
        }
        TfrmMain::Execute(w.actWholeCard);
        TfrmWholeCard &f = *w.frmWholeCard;
        for (int i = 0; i < 1000 && !(f.windowHandle() && f.windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents();
        issuer.setSerialTiming(true);

        std::vector<double> library, window;
        uint8_t buffer[100];
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = Clock::now();
            for (int n = 0; n < 64; ++n)
                if (!issuer.ReadCardMessage(w.DeviceSession.Handle, buffer, n))
                    rc = 1;
            const auto t1 = Clock::now();
            library.push_back(msBetween(t0, t1));

            user.last = Clock::now();
            const auto t2 = Clock::now();
            f.btnWholeReadClick();
            user.mark();
            const auto t3 = Clock::now();
            window.push_back(msBetween(t2, t3));
            if (!readAsTheIssuerGivesIt(f.dump()))
                rc = 1;
            QCoreApplication::processEvents();
        }
        const double lib = median(library), win = median(window);
        std::printf("rounds=%d\nlibrary_ms=%.1f\nwindow_ms=%.1f\nratio=%.3f\nstall_ms=%.1f\nunexpected=%ld\n", rounds,
                    lib, win, lib > 0 ? win / lib : 0.0, user.longest, user.unexpected);
        if (user.unexpected)
            rc = 1;
    }
    setOperator(nullptr);
    return rc;
}
