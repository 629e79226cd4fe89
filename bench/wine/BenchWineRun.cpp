// What one 1C run through Wine costs beyond the program's own work. The Windows stand-in for 1C
// records how long its own work took (elapsed.txt); each case reports that as "own_ms" beside the
// whole run. RunBatch is Meridex's run (prefix preparation, launcher, the program); PlainWine is
// "wine program" started directly, the least any run through Wine can cost; NewPrefix is the first
// run in a prefix that Wine must build; RunBatchCold a run after the prefix's wineserver has left, as
// a scheduled run hours after the last one meets it. No display: all of them use the private virtual one.

#include "jobs/OneSBatch.h"
#include "jobs/OneSRunner.h"
#include "platform/PrivateDisplay.h"
#include "platform/WinePrefix.h"
#include "platform/WineRunner.h"
#include "tests/support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct Stand
{
    explicit Stand(const QString& prefixFolder)
        : prefix(prefixFolder)
        , program(prefixFolder + QStringLiteral("/drive_c/1Cv77/BIN/1cv7s.exe"))
        , base(root.filePath(QStringLiteral("base")))
    {
        QDir().mkpath(base);
        options.pathTo1C = program;
    }

    void install()
    {
        QDir().mkpath(QFileInfo(program).path());
        QFile::copy(QStringLiteral(MERIDEX_WIN_SIM), program);
    }

    double ownMilliseconds() const
    {
        QFile file(base + QStringLiteral("/elapsed.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toDouble() : -1;
    }

    int runBatch() const
    {
        const OneSRunner runner(options);
        const QString prm = OneSBatch::writeExchangePrm(QStringLiteral("A01"), true, Direction::Unload, false,
            [&runner](const QString& path) { return runner.pathFor1C(path); });
        return runner.runBatch(base, QStringLiteral("Администратор"), QStringLiteral("p"), prm, 20);
    }

    TempProgramFolder folder;
    QTemporaryDir root;
    QString prefix;
    QString program;
    QString base;
    MainOptions options;
};

Stand& ready()
{
    static Stand* stand = [] {
        WineRunner::setLauncherFolder(QStringLiteral(MERIDEX_LAUNCHER_DIR));
        qunsetenv("DISPLAY");
        static QTemporaryDir prefixes;
        auto* made = new Stand(prefixes.filePath(QStringLiteral("prefix")));
        WineRunner(WinePrefix(made->prefix), QStringLiteral("wine")).prepare();
        made->install();
        return made;
    }();
    return *stand;
}

void report(benchmark::State& state, double ownTotal)
{
    state.counters["own_ms"] = benchmark::Counter(ownTotal / double(state.iterations()));
}

void RunBatch(benchmark::State& state)
{
    Stand& stand = ready();
    double own = 0;
    for (auto _ : state) {
        if (stand.runBatch() != 0)
            state.SkipWithError("the run failed");
        own += stand.ownMilliseconds();
    }
    report(state, own);
}

// As a scheduled run meets the prefix: its wineserver gone since the last run.
void RunBatchCold(benchmark::State& state)
{
    Stand& stand = ready();
    double own = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QProcess::execute(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("WINEPREFIX=\"$0\" wineserver -w"), stand.prefix });
        state.ResumeTiming();
        if (stand.runBatch() != 0)
            state.SkipWithError("the run failed");
        own += stand.ownMilliseconds();
    }
    report(state, own);
}

void PlainWine(benchmark::State& state)
{
    Stand& stand = ready();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), stand.prefix);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    PrivateDisplay::apply(environment);
    const WinePrefix prefix(stand.prefix);
    const QString prm = OneSBatch::writeExchangePrm(QStringLiteral("A01"), true, Direction::Unload, false,
        [&prefix](const QString& path) { return prefix.windowsPath(path); });
    // Without blanks in the paths, so that Wine's own quoting leaves the switches alone.
    const QStringList arguments { QStringLiteral("CONFIG"),
        QStringLiteral("/D") + prefix.windowsPath(stand.base),
        QStringLiteral("/@") + prefix.windowsPath(prm) };
    double own = 0;
    for (auto _ : state) {
        QProcess wine;
        wine.setProcessEnvironment(environment);
        wine.start(QStringLiteral("wine"), QStringList { stand.program } + arguments);
        if (!wine.waitForFinished(120000) || wine.exitCode() != 0)
            state.SkipWithError("the run failed");
        own += stand.ownMilliseconds();
    }
    report(state, own);
}

void NewPrefix(benchmark::State& state)
{
    WineRunner::setLauncherFolder(QStringLiteral(MERIDEX_LAUNCHER_DIR));
    qunsetenv("DISPLAY");
    double own = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto prefixes = std::make_unique<QTemporaryDir>();
        auto stand = std::make_unique<Stand>(prefixes->filePath(QStringLiteral("prefix")));
        // The program lies in the prefix's drive_c, which Wine builds around it.
        stand->install();
        state.ResumeTiming();
        if (stand->runBatch() != 0)
            state.SkipWithError("the run failed");
        state.PauseTiming();
        own += stand->ownMilliseconds();
        QProcess::execute(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("WINEPREFIX=\"$0\" wineserver -k"), stand->prefix });
        stand.reset();
        prefixes.reset();
        state.ResumeTiming();
    }
    report(state, own);
}

} // namespace

BENCHMARK(RunBatch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(RunBatchCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PlainWine)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(NewPrefix)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
