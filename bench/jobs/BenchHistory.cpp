// The history box must stay quick when a service has run for months. Each case appends lines to a
// history that already holds `rows` rows and lets the box paint, as the main thread does for a
// job's line; rows=0 is the baseline of the same run. The QTextEdit cases show the rich-text box
// the history replaces, for comparison.

#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryView.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextEdit>

#include <benchmark/benchmark.h>

namespace {

QString line(qint64 i)
{
    return QStringLiteral("12:34:56[Склад оптовый] - Копируем файл \"/srv/obmen/in/A011.zip\"... %1").arg(i);
}

void fill(ExchangeHistory& history, qint64 rows)
{
    for (qint64 i = 0; i < rows; ++i)
        history.addLine(line(i), i % 10 == 0, QString(), false);
}

void BM_HistoryAppend(benchmark::State& state)
{
    ExchangeHistory history;
    HistoryView view(history.lines());
    view.resize(900, 300);
    view.show();
    fill(history, state.range(0));
    QApplication::processEvents();
    qint64 i = 0;
    for (auto _ : state) {
        history.addLine(line(i), i % 10 == 0, QString(), false);
        ++i;
        view.viewport()->repaint();
    }
    state.counters["rows"] = double(history.lines().rowCount());
}
BENCHMARK(BM_HistoryAppend)->Arg(0)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond);

// A burst of 1000 lines (many jobs at once) into a box that holds `rows` rows already, painted once
// at the end as the event loop does.
void BM_HistoryBurst(benchmark::State& state)
{
    ExchangeHistory history;
    HistoryView view(history.lines());
    view.resize(900, 300);
    view.show();
    fill(history, state.range(0));
    QApplication::processEvents();
    qint64 i = 0;
    for (auto _ : state) {
        for (int n = 0; n < 1000; ++n, ++i)
            history.addLine(line(i), i % 10 == 0, QString(), false);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_HistoryBurst)->Arg(0)->Arg(300000)->Unit(benchmark::kMicrosecond);

void BM_TextEditBurst(benchmark::State& state)
{
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(900, 300);
    edit.show();
    for (qint64 i = 0; i < state.range(0); ++i)
        edit.append(line(i));
    QApplication::processEvents();
    qint64 i = 0;
    for (auto _ : state) {
        for (int n = 0; n < 1000; ++n)
            edit.append(line(i++));
        edit.viewport()->repaint();
    }
}
BENCHMARK(BM_TextEditBurst)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_HistoryScroll(benchmark::State& state)
{
    ExchangeHistory history;
    HistoryView view(history.lines());
    view.resize(900, 300);
    view.show();
    fill(history, state.range(0));
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue((step++ * 7919) % (bar->maximum() + 1));
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_HistoryScroll)->Arg(1000)->Arg(300000)->Unit(benchmark::kMicrosecond);

void BM_TextEditAppend(benchmark::State& state)
{
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(900, 300);
    edit.show();
    for (qint64 i = 0; i < state.range(0); ++i)
        edit.append(line(i));
    QApplication::processEvents();
    qint64 i = 0;
    for (auto _ : state) {
        edit.append(line(i++));
        edit.viewport()->repaint();
    }
}
BENCHMARK(BM_TextEditAppend)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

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
