// Searching a history of months must not stall the window. Typing a letter finds every row anew and
// repaints; F3 goes to the next find; a line arriving while a search is set is looked at once. The
// baseline is the bare scan of the same rows with QString::contains.

#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

QString line(qint64 i)
{
    return i % 97 == 0
        ? QStringLiteral("12:34:56[Склад №%1] - Ошибка! Не удается соединиться с сервером POP3").arg(i)
        : QStringLiteral("12:34:56[Филиал %1] - Копируем файл \"/srv/obmen/in/A011.zip\"...").arg(i % 5);
}

void fill(ExchangeHistory& history, qint64 rows)
{
    for (qint64 i = 0; i < rows; ++i)
        history.addLine(line(i), i % 97 == 0, QString(), false);
}

void BM_ContainsScan(benchmark::State& state)
{
    ExchangeHistory history;
    fill(history, state.range(0));
    const QString wanted = QStringLiteral("склад №97");
    for (auto _ : state) {
        qsizetype found = 0;
        for (const HistoryLines::Row& row : history.lines().rows())
            found += row.text.contains(wanted, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ContainsScan)->Arg(10000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_SearchTyped(benchmark::State& state)
{
    ExchangeHistory history;
    HistoryView view(history.lines());
    view.resize(900, 300);
    view.show();
    fill(history, state.range(0));
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        view.setSearchText((n++ % 2) ? QStringLiteral("склад №97") : QStringLiteral("склад №9"));
        view.viewport()->repaint();
    }
    state.counters["finds"] = double(view.search().matches().size());
}
BENCHMARK(BM_SearchTyped)->Arg(10000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_FindNext(benchmark::State& state)
{
    ExchangeHistory history;
    HistoryView view(history.lines());
    view.resize(900, 300);
    view.show();
    fill(history, state.range(0));
    view.setSearchText(QStringLiteral("ошибка"));
    QApplication::processEvents();
    for (auto _ : state) {
        view.findNext();
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_FindNext)->Arg(10000)->Arg(300000)->Unit(benchmark::kMicrosecond);

// A burst of 1000 lines while a search is set, painted once at the end.
void BM_BurstWhileSearching(benchmark::State& state)
{
    ExchangeHistory history;
    HistoryView view(history.lines());
    view.resize(900, 300);
    view.show();
    fill(history, state.range(0));
    if (state.range(1))
        view.setSearchText(QStringLiteral("ошибка"));
    QApplication::processEvents();
    qint64 i = state.range(0);
    for (auto _ : state) {
        for (int n = 0; n < 1000; ++n, ++i)
            history.addLine(line(i), i % 97 == 0, QString(), false);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_BurstWhileSearching)->Args({ 300000, 0 })->Args({ 300000, 1 })->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
