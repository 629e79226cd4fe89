// Embedding a tree of small files into an exchange archive and extracting it again, against Info-ZIP's
// zip and unzip on the same tree in the same run. The data lives in a temporary folder.
//
// Run: build/bench/bench_zip [--benchmark_repetitions=N]; the medians and their ratios come last.

#include "platform/ZipArchive.h"

#include <QDir>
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

constexpr int kFiles = 10000;
constexpr int kFolders = 100;

struct Tree
{
    QTemporaryDir dir;
    QString root; // holds Inj/ with the files, as the entries are named
    QString base; // the archive that 1C wrote, before embedding
    QStringList files; // relative to root/Inj
    qint64 bytes = 0;
};

// Text-like content (about 3:1 under deflate), 10 to 30 KB a file, about 200 MB in all.
std::unique_ptr<Tree> g_tree;

Tree& tree()
{
    if (!g_tree) {
        auto t = std::make_unique<Tree>();
        t->root = t->dir.filePath(QStringLiteral("tree"));
        std::mt19937 random(7);
        const char* const words[] = { "Номенклатура", "Контрагент", "Сумма", "Количество", "Цена", "Склад",
            "Документ", "Проведен", "Реализация", "Поступление", "НДС", "Итого" };
        std::uniform_int_distribution<int> size(10000, 30000);
        std::uniform_int_distribution<int> word(0, 11);
        std::uniform_int_distribution<int> number(0, 999999);
        for (int i = 0; i < kFiles; ++i) {
            const QString relative = QStringLiteral("folder%1/file%2.txt").arg(i % kFolders).arg(i);
            const QString path = t->root + QStringLiteral("/Inj/") + relative;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QByteArray content;
            const int target = size(random);
            content.reserve(target + 64);
            while (content.size() < target) {
                content += words[word(random)];
                content += ';';
                content += QByteArray::number(number(random));
                content += "\r\n";
            }
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(content);
            t->files.append(relative);
            t->bytes += content.size();
        }
        t->base = t->dir.filePath(QStringLiteral("base.zip"));
        ZipArchive archive(t->base, ZipArchive::Mode::Create);
        archive.addData(QStringLiteral("Exchange.dat"), QByteArray("exchange data\n").repeated(1000));
        archive.save();
        g_tree = std::move(t);
    }
    return *g_tree;
}

void runTool(
    benchmark::State& state, const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        state.SkipWithError(qPrintable(program + QStringLiteral(" failed")));
}

QString freshArchive(const QString& name)
{
    const QString path = tree().dir.filePath(name);
    QFile::remove(path);
    QFile::copy(tree().base, path);
    return path;
}

QString freshFolder(const QString& name)
{
    const QString path = tree().dir.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The archive that the extraction benchmarks read, made once by our code.
QString embeddedArchive()
{
    static const QString path = [] {
        const QString made = tree().dir.filePath(QStringLiteral("embedded.zip"));
        QFile::copy(tree().base, made);
        ZipArchive archive(made, ZipArchive::Mode::Update);
        for (const QString& file : tree().files)
            archive.addFile(tree().root + QStringLiteral("/Inj/") + file, QStringLiteral("Inj\\") + file);
        archive.save();
        return made;
    }();
    return path;
}

void embedMeridex(benchmark::State& state)
{
    Tree& t = tree();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshArchive(QStringLiteral("meridex.zip"));
        state.ResumeTiming();
        ZipArchive archive(path, ZipArchive::Mode::Update);
        for (const QString& file : t.files)
            archive.addFile(t.root + QStringLiteral("/Inj/") + file, QStringLiteral("Inj\\") + file);
        archive.save();
    }
    state.SetBytesProcessed(state.iterations() * t.bytes);
}

void embedInfoZip(benchmark::State& state)
{
    Tree& t = tree();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshArchive(QStringLiteral("infozip.zip"));
        state.ResumeTiming();
        runTool(state, QStringLiteral("zip"),
            { QStringLiteral("-q"), QStringLiteral("-r"), path, QStringLiteral("Inj") }, t.root);
    }
    state.SetBytesProcessed(state.iterations() * t.bytes);
}

void extractMeridex(benchmark::State& state)
{
    const QString archive = embeddedArchive();
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = freshFolder(QStringLiteral("out-meridex"));
        state.ResumeTiming();
        ZipArchive(archive, ZipArchive::Mode::Read).extractAll(folder);
    }
    state.SetBytesProcessed(state.iterations() * tree().bytes);
}

void extractUnzip(benchmark::State& state)
{
    const QString archive = embeddedArchive();
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = freshFolder(QStringLiteral("out-unzip"));
        state.ResumeTiming();
        runTool(state, QStringLiteral("unzip"),
            { QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), folder }, folder);
    }
    state.SetBytesProcessed(state.iterations() * tree().bytes);
}

// Keeps the median real time of each benchmark to print the ratios at the end.
class MedianReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const auto ratio = [this](const char* ours, const char* theirs) {
            const auto a = m_medians.find(ours);
            const auto b = m_medians.find(theirs);
            if (a != m_medians.end() && b != m_medians.end() && b->second > 0) {
                std::printf("%-16s median %8.0f ms, %-14s median %8.0f ms, ratio %.2f\n", ours, a->second,
                    theirs, b->second, a->second / b->second);
            }
        };
        ratio("embedMeridex", "embedInfoZip");
        ratio("extractMeridex", "extractUnzip");
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

BENCHMARK(embedMeridex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(embedInfoZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(extractMeridex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(extractUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("%d files, %lld bytes\n", kFiles, static_cast<long long>(tree().bytes));
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("archive sizes: ours %lld bytes, Info-ZIP %lld bytes\n",
        static_cast<long long>(QFileInfo(tree().dir.filePath(QStringLiteral("meridex.zip"))).size()),
        static_cast<long long>(QFileInfo(tree().dir.filePath(QStringLiteral("infozip.zip"))).size()));
    g_tree.reset(); // removes the data
    benchmark::Shutdown();
    return 0;
}
