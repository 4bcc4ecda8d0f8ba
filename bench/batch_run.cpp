// The batch run over a whole card list against the simulated issuer, with every call into the
// device library timed:
//
//   tl310-bench-batch FOLDER [--hidden]
//
// FOLDER holds the Models.ini and List.txt the window reads at start-up. The window is shown
// (unless --hidden), connects to the simulated issuer through its own action, and runs the batch
// from the first row, the link moved to 115200 baud first. The issuer answers at once (its serial timing counted on a
// clock that never sleeps for real) and has one card on its reader throughout; every question is answered Yes and the
// tick count jumps on every reading, so the pauses between cards end after their one round of message processing.
//
// Prints key=value lines: cards (rows written), total_ms (the run from its start to its end),
// device_ms and device_calls (inside the device library), pump_ms (inside message processing:
// the pauses and the card waits), other_ms (the rest: the program's own work), other_pct
// (other_ms of total_ms), per_card_link_ms (the time a card's calls take on the link at
// link_baud), other_of_link_pct (the program's own time a card, of that), boxes (message boxes asked), unexpected
// (boxes that were not the per-card question).
#include "Timing.h"
#include "app/Main.h"
#include "platform/Operator.h"
#include "settings/SettingsFile.h"
#include "batch/CardList.h"
#include "device/simulator/SimClock.h"
#include "device/simulator/SimulatedIssuer.h"

#include <QApplication>
#include <QUrl>
#include <QDir>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kLinkBaud = 115200;

// Sums the time spent inside every call of the library it stands in front of.
class TimedLibrary : public DeviceLibrary {
  public:
    explicit TimedLibrary(DeviceLibrary &inner) : m_inner(inner) {}

    double ms() const { return std::chrono::duration<double, std::milli>(m_spent).count(); }
    long calls() const { return m_calls; }
    void reset()
    {
        m_spent = {};
        m_calls = 0;
    }

    int32_t OpenCommPort(int32_t port, int32_t baud) override
    {
        return timed(&DeviceLibrary::OpenCommPort, port, baud);
    }
    bool CallClock(int32_t h, int32_t machineNo) override { return timed(&DeviceLibrary::CallClock, h, machineNo); }
    bool GetClockModel(int32_t h, int32_t *model, double *version, int32_t *flag) override
    {
        return timed(&DeviceLibrary::GetClockModel, h, model, version, flag);
    }
    void SetClockModel(int32_t h, int32_t model, double version, int32_t flag) override
    {
        timed(&DeviceLibrary::SetClockModel, h, model, version, flag);
    }
    void UnCallClock(int32_t h) override { timed(&DeviceLibrary::UnCallClock, h); }
    bool DisConnectClock(int32_t h) override { return timed(&DeviceLibrary::DisConnectClock, h); }
    bool SetClientCode(int32_t h, int32_t blockCode) override
    {
        return timed(&DeviceLibrary::SetClientCode, h, blockCode);
    }
    bool SetSecurityCode(int32_t h, const char *oldCode, const char *newCode) override
    {
        return timed(&DeviceLibrary::SetSecurityCode, h, oldCode, newCode);
    }
    bool ReadClockMode(int32_t h, int32_t *mode, int32_t *a, int32_t *b) override
    {
        return timed(&DeviceLibrary::ReadClockMode, h, mode, a, b);
    }
    void SetClockMode(int32_t h, int32_t mode, int32_t a, int32_t b) override
    {
        timed(&DeviceLibrary::SetClockMode, h, mode, a, b);
    }
    bool ReadManagerCard(int32_t h, char *text) override { return timed(&DeviceLibrary::ReadManagerCard, h, text); }
    bool SetManagerCard(int32_t h, const char *cardNo) override
    {
        return timed(&DeviceLibrary::SetManagerCard, h, cardNo);
    }
    bool SetClockBaudRate(int32_t h, int32_t baud) override { return timed(&DeviceLibrary::SetClockBaudRate, h, baud); }
    void SetPortPara(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3) override
    {
        timed(&DeviceLibrary::SetPortPara, h, baud, p1, p2, p3);
    }
    void SetPortRWCardTimeOut(int32_t h, int32_t milliseconds) override
    {
        timed(&DeviceLibrary::SetPortRWCardTimeOut, h, milliseconds);
    }
    void SetClockState(int32_t h, int32_t state) override { timed(&DeviceLibrary::SetClockState, h, state); }
    bool ReadCardMessage(int32_t h, uint8_t *block, int32_t blockCode) override
    {
        return timed(&DeviceLibrary::ReadCardMessage, h, block, blockCode);
    }
    bool WriteCardMessage(int32_t h, const uint8_t *block, int32_t blockCode) override
    {
        return timed(&DeviceLibrary::WriteCardMessage, h, block, blockCode);
    }
    bool WriteICCardPassWord(int32_t h, const char *trailer, int32_t blockCode) override
    {
        return timed(&DeviceLibrary::WriteICCardPassWord, h, trailer, blockCode);
    }
    bool ReadICCardSerialNo(int32_t h, int64_t *serial, int32_t mode) override
    {
        return timed(&DeviceLibrary::ReadICCardSerialNo, h, serial, mode);
    }
    bool ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style) override
    {
        return timed(&DeviceLibrary::ReadICCard, h, cardNo, name, money, times, style);
    }
    bool ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times, int32_t *r1,
                      int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos, int32_t *groupId,
                      int32_t *style) override
    {
        return timed(&DeviceLibrary::ReadICCardEx, h, cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5, groupPos,
                     groupId, style);
    }
    bool WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times, int32_t groupPos,
                        int32_t groupId, int32_t style, int32_t reserved) override
    {
        return timed(&DeviceLibrary::WriteAllICCard, h, cardNo, name, money, times, groupPos, groupId, style, reserved);
    }
    bool WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd, int32_t money,
                       int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t groupPos,
                       int32_t groupId, int32_t style, int32_t reserved) override
    {
        return timed(&DeviceLibrary::WriteICCardEx, h, cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5,
                     groupPos, groupId, style, reserved);
    }
    bool WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode) override
    {
        return timed(&DeviceLibrary::WriteCardManyGroupChecks, h, groupText, blockCode);
    }
    bool ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode) override
    {
        return timed(&DeviceLibrary::ReadCardManyGroupChecks, h, text, size, blockCode);
    }
    int32_t GetRecentErrCode() override { return timed(&DeviceLibrary::GetRecentErrCode); }
    void CloseHandle(int32_t h) override { timed(&DeviceLibrary::CloseHandle, h); }

  private:
    template <typename R, typename... P, typename... A> R timed(R (DeviceLibrary::*f)(P...), A... args)
    {
        const auto t0 = Clock::now();
        struct Add {
            TimedLibrary &self;
            Clock::time_point t0;
            ~Add()
            {
                self.m_spent += Clock::now() - t0;
                ++self.m_calls;
            }
        } add{*this, t0};
        return (m_inner.*f)(args...);
    }

    DeviceLibrary &m_inner;
    Clock::duration m_spent{};
    long m_calls = 0;
};

// An operator at the desk who answers Yes to everything and never has to wait: every reading of
// the tick count is a minute after the last one. Message processing is real, and timed.
class YesOperator : public Operator {
  public:
    int messageBox(QWidget *, const QString &text, const QString &, int flags) override
    {
        ++boxes;
        if ((flags & 0xF0) != MB_ICONQUESTION) {
            ++unexpected;
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
        }
        return (flags & 0x0F) == MB_OK ? IDOK : IDYES;
    }
    void beep(unsigned, unsigned) override { ++beeps; }
    uint32_t tickCount() override { return m_tick += 60000; }
    void processMessages() override
    {
        const auto t0 = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pumpSpent += Clock::now() - t0;
        ++pumps;
    }
    bool inputQuery(QWidget *, const QString &, const QString &, QString &) override
    {
        ++unexpected;
        return false;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, QString *) override
    {
        ++unexpected;
        return {};
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        ++unexpected;
        return {};
    }
    bool openUrl(const QUrl &) override { return false; }
    int execDialog(QDialog &) override
    {
        ++unexpected;
        return 0;
    }

    long boxes = 0, unexpected = 0, beeps = 0, pumps = 0;
    Clock::duration pumpSpent{};

  private:
    uint32_t m_tick = 1000;
};

} // namespace

int main(int argc, char **argv)
{
    const char *folder = nullptr;
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else
            folder = argv[i];
    }
    if (!folder || !QDir::setCurrent(QString::fromLocal8Bit(folder))) {
        std::fprintf(stderr, "usage: tl310-bench-batch FOLDER [--hidden]\n");
        return 2;
    }
    QApplication app(argc, argv);
    YesOperator user;
    setOperator(&user);

    // The issuer's serial timing runs on a clock that only counts: the run costs no real time on
    // the link, and the time it would have spent there at 115200 baud is known.
    auto clock = std::make_shared<ManualSimClock>();
    SimulatedIssuer issuer(clock);
    issuer.setSerialTiming(true);
    TimedLibrary lib(issuer);
    int rc = 0;
    {
        SettingsFile settings(QDir::current().filePath(QStringLiteral("tl310.ini")));
        TfrmMain w(lib, &settings, true);
        if (!hidden) {
            w.show();
            for (int i = 0; i < 1000 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++i)
                QCoreApplication::processEvents();
        }
        // The card page shows the batch list to the operator who starts the run from it.
        w.PageControl1->setCurrentWidget(w.tsBatchMakeCard);
        QCoreApplication::processEvents();

        TfrmMain::Execute(w.actConnect);
        if (!issuer.state().connected) {
            std::fprintf(stderr, "the window did not connect to the simulated issuer\n");
            return 1;
        }
        // The link is moved to 115200 baud as the window's own baud-rate action does it: the
        // issuer first, then the port.
        const int32_t h = w.DeviceSession.Handle;
        if (!issuer.SetClockBaudRate(h, kLinkBaud)) {
            std::fprintf(stderr, "the simulated issuer did not move to %d baud\n", kLinkBaud);
            return 1;
        }
        issuer.SetPortPara(h, kLinkBaud, 255, 255, 255);
        w.DeviceSession.BaudRate = kLinkBaud;
        const int rows = w.CardList_ ? w.CardList_->size() : 0;
        const long boxesBefore = user.boxes;
        const long unexpectedBefore = user.unexpected;
        lib.reset();
        const uint64_t linkBefore = clock->totalSleptMs();
        user.pumpSpent = {};
        user.pumps = 0;
        user.beeps = 0;

        const auto t0 = Clock::now();
        TfrmMain::Execute(w.actStartWriteCard);
        const auto t1 = Clock::now();

        const double total = msBetween(t0, t1);
        const double device = lib.ms();
        const double pump = std::chrono::duration<double, std::milli>(user.pumpSpent).count();
        const double other = total - device - pump;
        // A card done is a short beep; the run's end is one more.
        const long cards = user.beeps > 0 ? user.beeps - 1 : 0;
        std::printf("rows=%d\ncards=%ld\ntotal_ms=%.1f\ndevice_ms=%.1f\ndevice_calls=%ld\npump_ms=%.1f\npumps=%ld\n",
                    rows, cards, total, device, lib.calls(), pump, user.pumps);
        std::printf("other_ms=%.1f\nother_pct=%.2f\nper_card_other_us=%.1f\nboxes=%ld\nunexpected=%ld\n", other,
                    total > 0 ? 100.0 * other / total : 0.0, cards > 0 ? 1000.0 * other / double(cards) : 0.0,
                    user.boxes - boxesBefore, user.unexpected - unexpectedBefore);
        // The card's own time on the link at 115200 baud, against which the program's cost is told.
        const double linkMs = double(clock->totalSleptMs() - linkBefore);
        const double perCardLinkMs = cards > 0 ? linkMs / double(cards) : 0.0;
        const double perCardOtherUs = cards > 0 ? 1000.0 * other / double(cards) : 0.0;
        std::printf("link_baud=%d\nper_card_link_ms=%.2f\nother_of_link_pct=%.2f\nport_baud=%d\n", kLinkBaud,
                    perCardLinkMs, perCardLinkMs > 0 ? perCardOtherUs / (10.0 * perCardLinkMs) : 0.0,
                    issuer.state().portBaud);
        if (cards != rows || user.unexpected != unexpectedBefore || issuer.state().portBaud != kLinkBaud)
            rc = 1;
        w.Settings = nullptr;
    }
    setOperator(nullptr);
    return rc;
}
