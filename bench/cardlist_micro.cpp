// Per-entry costs of the card list, for work on its speed: reading the text, building a sort
// order by each column, and the type-ahead search, on lists made in memory like the generated
// file (card numbers of one to seven digits, six-character employee numbers, Chinese names).
// The collation is the user's locale, as in the program.
#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListFile.h"
#include "batch/CardListSearch.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <random>
#include <string>
#include <vector>

namespace {

const char *const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "欧阳", "司马"};
const char *const kGiven[] = {"伟", "芳", "娜", "秀", "英", "敏", "静", "丽", "强", "磊", "军", "洋", "晓", "明"};

// The text of a card-list file with n entries; the same n gives the same text.
QByteArray listText(int n)
{
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_int_distribution<int> card(1, 9999999), letter(0, 25), digits(0, 99999);
    std::uniform_int_distribution<size_t> surname(0, std::size(kSurnames) - 1), given(0, std::size(kGiven) - 1);
    std::string out = "[卡号]\t工号\t姓名\n";
    char buf[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%d\t%c%05d\t", card(rng), 'A' + letter(rng), digits(rng));
        out += buf;
        out += kSurnames[surname(rng)];
        out += kGiven[given(rng)];
        if (rng() % 3 != 0)
            out += kGiven[given(rng)];
        out += '\n';
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

void BM_ParseText(benchmark::State &state)
{
    const QByteArray text = listText(int(state.range(0)));
    for (auto _ : state) {
        CardList list;
        ParseCardListText(text, list);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A first sort by a column, as after a load (column 0) or a click on another column header.
void BM_SortColumn(benchmark::State &state)
{
    const int column = int(state.range(1));
    CardList loaded;
    ParseCardListText(listText(int(state.range(0))), loaded);
    for (auto _ : state) {
        state.PauseTiming();
        CardList list = loaded;
        state.ResumeTiming();
        list.sort(column);
        benchmark::DoNotOptimize(list.cardNo(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortColumn)
    ->ArgNames({"entries", "column"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond);

// The type-ahead search for the card number of the last row, from the top: every row is tried.
void BM_TypeAheadToLastRow(benchmark::State &state)
{
    CardList list;
    ParseCardListText(listText(int(state.range(0))), list);
    list.sort(2);
    const QString wanted = list.cardNo(list.size() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindCardListItem(CardListFindKind::Partial, wanted, list, 0, true));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TypeAheadToLastRow)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The reference comparison, one collator call per pair, against which the sort keys pay off.
void BM_CompareCardList(benchmark::State &state)
{
    CardListSortColumn = 2;
    const TCardList a{QStringLiteral("1234567"), QStringLiteral("A12345"), QStringLiteral("王晓明")};
    const TCardList b{QStringLiteral("1234568"), QStringLiteral("B12345"), QStringLiteral("王晓敏")};
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareCardList(&a, &b));
    CardListSortColumn = 0;
}
BENCHMARK(BM_CompareCardList);

} // namespace

BENCHMARK_MAIN();
