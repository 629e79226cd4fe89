// The history box must stay quick when a service has run for months. Each case appends lines to a
// history that already holds `rows` rows and lets the box paint, as the main thread does for a
// job's line; rows=0 is the baseline of the same run. The QTextEdit cases show the rich-text box
// the history replaces, for comparison. BM_HistoryToDailyFiles writes each line to a category's and the
// day's file as a job's line with "Сохранять историю обмена в файл" on; BM_PlainAppendReference appends
// the same bytes to the same two files through QFile, links followed, as the files were written before
// they were opened safely. BM_HistoryToAMillion fills one history with 10^6 lines in
// bursts of 1,000, each painted once, and the table at the end compares the bursts of the first
// tenth with those of the last and gives the memory the lines take.

#include "platform/CodePage.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/HistoryView.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <vector>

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

// A program folder of its own for the daily files.
class BenchFolder final
{
public:
    BenchFolder() { qputenv("MERIDEX_HOME", QFile::encodeName(m_dir.path())); }
    ~BenchFolder() { qunsetenv("MERIDEX_HOME"); }

private:
    QTemporaryDir m_dir;
};

void BM_HistoryToDailyFiles(benchmark::State& state)
{
    const BenchFolder folder;
    ExchangeHistory history;
    qint64 i = 0;
    for (auto _ : state) {
        history.addLine(line(i), i % 10 == 0, QStringLiteral("FTP"), true);
        ++i;
    }
}
BENCHMARK(BM_HistoryToDailyFiles)->Unit(benchmark::kMicrosecond);

void BM_PlainAppendReference(benchmark::State& state)
{
    const BenchFolder folder;
    QDir().mkpath(HistoryFiles::folder());
    const QDate day = QDate::currentDate();
    qint64 i = 0;
    for (auto _ : state) {
        const QByteArray bytes = CodePage::encode(line(i++)) + "\r\n";
        for (const QString& category : { QStringLiteral("FTP"), QString() }) {
            QFile file(HistoryFiles::path(category, day));
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                file.write(bytes);
                file.flush();
            }
        }
    }
}
BENCHMARK(BM_PlainAppendReference)->Unit(benchmark::kMicrosecond);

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

// Resident memory of this process in KiB, as the kernel counts it.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

constexpr int kMillion = 1000000;
constexpr int kBurst = 1000;
std::vector<double> g_bursts;
qint64 g_memoryKiB = 0;

void BM_HistoryToAMillion(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_bursts.clear();
        const qint64 before = residentKiB();
        state.ResumeTiming();
        {
            ExchangeHistory history;
            HistoryView view(history.lines());
            view.resize(900, 300);
            view.show();
            QApplication::processEvents();
            for (qint64 i = 0; i < kMillion;) {
                const auto start = std::chrono::steady_clock::now();
                for (int n = 0; n < kBurst; ++n, ++i)
                    history.addLine(line(i), i % 10 == 0, QString(), false);
                view.viewport()->repaint();
                g_bursts.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            state.PauseTiming();
            g_memoryKiB = residentKiB() - before;
            state.counters["rows"] = double(history.lines().rowCount());
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_HistoryToAMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_bursts.size() >= 10) {
        const size_t tenth = g_bursts.size() / 10;
        const double first
            = median(std::vector<double>(g_bursts.begin(), g_bursts.begin() + qsizetype(tenth)));
        const double last = median(std::vector<double>(g_bursts.end() - qsizetype(tenth), g_bursts.end()));
        std::printf("\n10^6 lines in bursts of %d: median burst %.3f ms in the first tenth, %.3f ms in the "
                    "last (ratio %.2f)\n",
            kBurst, first * 1000, last * 1000, first > 0 ? last / first : 0);
        std::printf("memory of the million lines with the box: %.1f MiB (%.0f bytes a line)\n",
            double(g_memoryKiB) / 1024, double(g_memoryKiB) * 1024 / kMillion);
    }
    return 0;
}
