// Start-up of the program to its shown main window: a settings database with 1,000 bases against the
// same start with no bases (the baseline), each in a program folder of its own.
#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <csignal>

namespace {

QString program()
{
    const QString dir = qEnvironmentVariable("MERIDEX_BIN_DIR", QStringLiteral(MERIDEX_DEFAULT_BIN_DIR));
    return dir + QStringLiteral("/meridex");
}

struct World
{
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    explicit World(int bases)
    {
        QDir dir(root.path());
        for (const char* sub : { "prog", "run", "config", "units" })
            dir.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("MERIDEX_HOME"), dir.filePath(QStringLiteral("prog")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("MERIDEX_UNIT_DIR"), dir.filePath(QStringLiteral("units")));
        environment.insert(QStringLiteral("MERIDEX_TRACE_REQUESTS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        const QString path = dir.filePath(QStringLiteral("prog/bases.mdb"));
        qputenv("MERIDEX_HOME", QFile::encodeName(dir.filePath(QStringLiteral("prog"))));
        Database::setPath(path);
        SettingsDatabase::open(path);
        Database::connection().transaction();
        const QDateTime moment(QDate(2024, 1, 1), QTime(12, 0));
        for (int i = 0; i < bases; ++i) {
            Database::run(
                QStringLiteral("INSERT INTO `bases` (`Name`, `OneSPath`, `LastDoRead`, `LastDoWrite`) "
                               "VALUES (:n, :p, :r, :w)"),
                { { QStringLiteral("n"), QStringLiteral("База %1").arg(i, 4, 10, QLatin1Char('0')) },
                    { QStringLiteral("p"), QStringLiteral("/bases/base%1").arg(i) },
                    { QStringLiteral("r"), DbValue::dateTime(moment.addSecs(i)) },
                    { QStringLiteral("w"), DbValue::dateTime(moment.addSecs(2 * i)) } });
        }
        Database::connection().commit();
        Database::closeConnection();
    }
};

// Starts the program, waits for its window to be up, and stops it again outside the timing.
void startOnce(benchmark::State& state, const World& world)
{
    QProcess process;
    process.setProcessEnvironment(world.environment);
    process.start(program(), {});
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!out.contains("ready ") && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    state.PauseTiming();
    if (!out.contains("ready program shown"))
        state.SkipWithError("the program did not come up");
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
    state.ResumeTiming();
}

void BM_StartupToShownWindow(benchmark::State& state)
{
    const World world(int(state.range(0)));
    for (auto _ : state)
        startOnce(state, world);
    state.counters["bases"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_StartupToShownWindow)
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
