// What the record of device calls costs: the device calls of a batch card made again and again
// against the simulated issuer (answering at once), bare, through the record with its table
// following it once per card as the batch's message processing lets it, the same with the log
// file written too, and with the window's filter by operation on (for information). The
// simulated issuer with serial timing gives the device time of one such card, the yardstick of
// the record's cost a card.
//
//   tl310-bench-devicecalls CARDS
//
// Prints key=value lines: calls_per_card, off_us_per_card, on_us_per_card, log_us_per_card,
// filtered_us_per_card,
// on_us_per_call and log_us_per_call (the record's cost a call, above the bare call),
// card_device_ms (a card's device time at the issuer's rate) and on_pct_of_card (the record's
// cost a card, in per cent of that time).
#include "Timing.h"
#include "device/RecordingLibrary.h"
#include "device/simulator/SimClock.h"
#include "device/simulator/SimulatedIssuer.h"
#include "platform/DeviceCallLog.h"
#include "platform/DeviceCallRecord.h"
#include "widgets/DeviceCallModel.h"

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Issuer {
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    SimulatedIssuer sim{clock};
    int32_t h = -1;

    explicit Issuer(bool serialTiming)
    {
        sim.setSerialTiming(serialTiming);
        sim.putCardOnReader(sim.addCard(MifareCard::kFactoryKey, MifareCard::kFactoryKey));
        const SimulatedIssuer::State &s = sim.state();
        h = sim.OpenCommPort(s.port, s.deviceBaud);
        sim.CallClock(h, s.machineNo);
        sim.SetClientCode(h, 2);
        sim.SetSecurityCode(h, s.securityCode.c_str(), "FFFFFFFFFFFF");
    }
};

// The calls the batch makes for one card on a newer model: look for the card, read what it
// holds, write the holder data, ask why where it failed, beep.
int card(DeviceLibrary &lib, int32_t h, int n)
{
    char cardNo[50] = {}, name[50] = {}, over[12] = {};
    int32_t money = 0, times = 0, style = 0, r[5] = {}, groupPos = -1, groupId = 0;
    int calls = 0;
    ++calls, lib.ReadICCard(h, cardNo, name, &money, &times, &style);
    ++calls, lib.ReadICCardEx(h, cardNo, name, over, &money, &times, &r[0], &r[1], &r[2], &r[3], &r[4], &groupPos,
                              &groupId, &style);
    const std::string no = std::to_string(100000 + n);
    if (!lib.WriteICCardEx(h, no.c_str(), "\xD5\xC5\xC8\xFD", "123456", 1000, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0))
        ++calls, lib.GetRecentErrCode();
    ++calls;
    ++calls, lib.SetClockState(h, 2);
    return calls;
}

// Microseconds a card, the message processing of the batch's pause after each card included.
double run(DeviceLibrary &lib, int32_t h, int cards, int *callsPerCard)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < cards; ++i) {
        *callsPerCard = card(lib, h, i);
        QCoreApplication::processEvents();
    }
    return 1000.0 * msBetween(t0, Clock::now()) / cards;
}

} // namespace

int main(int argc, char **argv)
{
    const int cards = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (cards <= 0) {
        std::fprintf(stderr, "usage: tl310-bench-devicecalls CARDS\n");
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    int calls = 0;
    std::vector<double> off, on, logged, filtered;
    // Alternately, several times: the machine is shared.
    for (int round = 0; round < 5; ++round) {
        {
            Issuer issuer(false);
            off.push_back(run(issuer.sim, issuer.h, cards, &calls));
        }
        {
            Issuer issuer(false);
            DeviceCallRecord record;
            RecordingLibrary lib(issuer.sim, record);
            DeviceCallModel model(record);
            on.push_back(run(lib, issuer.h, cards, &calls));
        }
        {
            Issuer issuer(false);
            DeviceCallRecord record;
            DeviceCallLog log(dir.filePath(QStringLiteral("DeviceCalls.log")));
            record.setLog(&log);
            RecordingLibrary lib(issuer.sim, record);
            DeviceCallModel model(record);
            logged.push_back(run(lib, issuer.h, cards, &calls));
            record.setLog(nullptr);
        }
        {
            Issuer issuer(false);
            DeviceCallRecord record;
            RecordingLibrary lib(issuer.sim, record);
            DeviceCallModel model(record);
            QSortFilterProxyModel shown;
            shown.setSourceModel(&model);
            shown.setFilterKeyColumn(devicecalls::Operation);
            shown.setFilterRegularExpression(QStringLiteral("^WriteICCardEx$"));
            filtered.push_back(run(lib, issuer.h, cards, &calls));
        }
    }
    Issuer timed(true);
    const uint64_t before = timed.clock->totalSleptMs();
    card(timed.sim, timed.h, 0);
    const double cardMs = static_cast<double>(timed.clock->totalSleptMs() - before);

    const double offUs = median(off), onUs = median(on), logUs = median(logged);
    std::printf("cards=%d\ncalls_per_card=%d\noff_us_per_card=%.2f\non_us_per_card=%.2f\nlog_us_per_card=%.2f\n", cards,
                calls, offUs, onUs, logUs);
    std::printf("filtered_us_per_card=%.2f\n", median(filtered));
    std::printf("on_us_per_call=%.3f\nlog_us_per_call=%.3f\ncard_device_ms=%.1f\non_pct_of_card=%.4f\n",
                (onUs - offUs) / calls, (logUs - offUs) / calls, cardMs,
                cardMs > 0 ? 100.0 * (onUs - offUs) / (1000.0 * cardMs) : 0.0);
    return 0;
}
