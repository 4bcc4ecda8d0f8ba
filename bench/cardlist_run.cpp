// One card-list load as the batch page does it, timed phase by phase in a fresh process, with the
// growth of the process's peak resident set while the list is held:
//
//   tl310-bench-cardlist FILE
//
// prints key=value lines: load_sort_ms (read, split and sort by card number: the state after
// the list is read at start-up), resort_name_ms (the first sort by the name column after that),
// each also as processor time (_cpu_ms), which on a busy machine tells the idle wall time,
// search_ms (type-ahead for a card number found near the end of the rows, median of repeats),
// search_row, rows, file_bytes, hwm_growth_bytes. Run it under the locale the operator has: the
// collation follows it, as in the program.
#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListModel.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 where there is none.
long long statusBytes(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stoll(line.substr(n + 1)) * 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tl310-bench-cardlist FILE\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const long long fileBytes = QFileInfo(file).size();

    // Everything the window has before a list is read: the model, the sort column at its start.
    CardList list;
    CardListModel model(list);
    CardListSortColumn = 0;
    const long long hwmBefore = statusBytes("VmHWM");

    const double cpu0 = cpuMs();
    const auto t0 = Clock::now();
    const CardListReadResult r = model.loadFile(file);
    const double loadMs = msSince(t0);
    const double loadCpuMs = cpuMs() - cpu0;
    if (r.failed() || list.isEmpty()) {
        std::fprintf(stderr, "could not load %s: %s\n", argv[1], qPrintable(r.message));
        return 1;
    }
    const long long hwmLoaded = statusBytes("VmHWM");

    const double cpu1 = cpuMs();
    const auto t1 = Clock::now();
    model.sort(CardListModel::NameColumn);
    const double resortMs = msSince(t1);
    const double resortCpuMs = cpuMs() - cpu1;

    // The card number of the last row is typed in full while the list is sorted by name, the
    // view's search starting at the top: nearly every row is looked at before the match.
    const int rows = model.rowCount();
    const QString wanted = list.cardNo(rows - 1);
    const QModelIndex top = model.index(0, 0);
    const Qt::MatchFlags flags(Qt::MatchStartsWith | Qt::MatchWrap);
    std::vector<double> searches;
    int found = -1;
    for (int k = 0; k < 21; ++k) {
        const auto t2 = Clock::now();
        const QModelIndexList hit = model.match(top, Qt::DisplayRole, wanted, 1, flags);
        searches.push_back(msSince(t2));
        found = hit.isEmpty() ? -1 : hit.first().row();
    }
    std::sort(searches.begin(), searches.end());
    // A text that matches no row makes the search go all the way round.
    std::vector<double> misses;
    for (int k = 0; k < 21; ++k) {
        const auto t3 = Clock::now();
        const QModelIndexList hit = model.match(top, Qt::DisplayRole, QStringLiteral("x"), 1, flags);
        misses.push_back(msSince(t3));
        if (!hit.isEmpty())
            found = -2;
    }
    std::sort(misses.begin(), misses.end());
    const long long hwmEnd = statusBytes("VmHWM");

    std::printf("rows=%d\n", rows);
    std::printf("file_bytes=%lld\n", fileBytes);
    std::printf("collation=%s\n", qPrintable(CardCollator::current().localeName()));
    std::printf("load_sort_ms=%.1f\n", loadMs);
    std::printf("load_sort_cpu_ms=%.1f\n", loadCpuMs);
    std::printf("resort_name_ms=%.1f\n", resortMs);
    std::printf("resort_name_cpu_ms=%.1f\n", resortCpuMs);
    std::printf("search_ms=%.3f\n", searches[searches.size() / 2]);
    std::printf("search_row=%d\n", found);
    std::printf("search_miss_ms=%.3f\n", misses[misses.size() / 2]);
    std::printf("hwm_growth_loaded_bytes=%lld\n", hwmLoaded - hwmBefore);
    std::printf("hwm_growth_bytes=%lld\n", hwmEnd - hwmBefore);
    return found >= 0 ? 0 : 1;
}
