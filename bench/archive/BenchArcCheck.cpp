// The check an archive job makes of the file 1C wrote (every entry read against its CRC), on an archive
// shaped like a data unload of a mid-sized base, against Info-ZIP's "unzip -tq" on the same file.
//
// Run: build/bench/bench_arc_check [--benchmark_repetitions=N]; the medians and their ratio come last.

#include "platform/ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

// A few large tables and some small ones, as 1C's data files are; text-like, about 3:1 under deflate.
constexpr int kLargeEntries = 6;
// Six tables of 40 MiB and 200 of 64 KiB make 240 + 12.5 = 252.5 MiB, or 264,765,440 bytes before
// compression.
constexpr int kLargeBytes = 40 * 1024 * 1024;
constexpr int kSmallEntries = 200;
constexpr int kSmallBytes = 64 * 1024;

struct Sample
{
    QTemporaryDir dir;
    QString archive;
    qint64 bytes = 0;
};

std::unique_ptr<Sample> g_sample;

// Adds rows such as "Цена;4711" until size is reached, then cuts the end, perhaps in mid-row, so
// that a table has exactly size bytes. The longest row takes 33 bytes in UTF-8, so the overshoot
// fits the 64 spare bytes reserved.
QByteArray tableData(std::mt19937& random, int size)
{
    const char* const words[] = { "Номенклатура", "Контрагент", "Сумма", "Количество", "Цена", "Склад",
        "Документ", "Проведен", "Реализация", "Поступление", "НДС", "Итого" };
    // Both ends are included: 11 is the index of the last of the 12 words and must follow the
    // list.
    std::uniform_int_distribution<int> word(0, 11);
    std::uniform_int_distribution<int> number(0, 999999);
    QByteArray content;
    content.reserve(size + 64);
    while (content.size() < size) {
        content += words[word(random)];
        content += ';';
        content += QByteArray::number(number(random));
        content += "\r\n";
    }
    content.truncate(size);
    return content;
}

// Built by the first call and kept, so both checks read the same file. g_sample is set only after
// save(), so a throw on the way leaves it empty and the next call starts anew.
Sample& sample()
{
    if (!g_sample) {
        auto s = std::make_unique<Sample>();
        s->archive = s->dir.filePath(QStringLiteral("2024-03-05_23-00-00_00.zip"));
        // One generator with a fixed seed runs through all the tables: they differ from each other
        // but repeat from run to run.
        std::mt19937 random(11);
        ZipArchive archive(s->archive, ZipArchive::Mode::Create);
        for (int i = 0; i < kLargeEntries; ++i) {
            archive.addData(QStringLiteral("SC%1.DBF").arg(i), tableData(random, kLargeBytes));
            s->bytes += kLargeBytes;
        }
        for (int i = 0; i < kSmallEntries; ++i) {
            archive.addData(QStringLiteral("DT%1.DBF").arg(i), tableData(random, kSmallBytes));
            s->bytes += kSmallBytes;
        }
        archive.save();
        g_sample = std::move(s);
    }
    return *g_sample;
}

void checkMeridex(benchmark::State& state)
{
    const QString path = sample().archive;
    for (auto _ : state)
        ZipArchive::verify(path);
    state.SetBytesProcessed(state.iterations() * sample().bytes);
}

void checkUnzip(benchmark::State& state)
{
    const QString path = sample().archive;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("unzip"), { QStringLiteral("-tq"), path });
        // With -1 there is no time limit; the default would give up after 30 seconds.
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            state.SkipWithError("unzip -t failed");
    }
    state.SetBytesProcessed(state.iterations() * sample().bytes);
}

class MedianReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // function_name is the bare name, without the suffixes for iterations and repetitions,
            // so printRatio can look it up.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio() const
    {
        const auto a = m_medians.find("checkMeridex");
        const auto b = m_medians.find("checkUnzip");
        // If a filter left out either check, nothing is printed. 900 ms against 1800 ms gives
        // 0.50: below 1, verify() is the faster.
        if (a != m_medians.end() && b != m_medians.end() && b->second > 0)
            std::printf("checkMeridex median %8.0f ms, checkUnzip median %8.0f ms, ratio %.2f\n", a->second,
                b->second, a->second / b->second);
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

// Wall time is the measure because unzip works in a child process, whose CPU time is not counted
// here.
BENCHMARK(checkMeridex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(checkUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("%lld bytes of data, archive of %lld bytes\n", static_cast<long long>(sample().bytes),
        static_cast<long long>(QFileInfo(sample().archive).size()));
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    // Removes the temporary folder with the archive now, not during static destruction.
    g_sample.reset();
    benchmark::Shutdown();
    return 0;
}
