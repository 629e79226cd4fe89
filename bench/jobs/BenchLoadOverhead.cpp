// What a load job of an unchanged base costs beyond 1C itself: the whole job (fetch by folder copy,
// age check off, parameter file, 1C run, judgement of the log, database updates, history lines)
// against the 1C stand-in run alone on the same base with the same kind of parameter file, measured in
// the same run. The job waits for 1C by polling every 100 ms, as it must; the FastPoll case shortens
// that pause through the test clock to show the job's own work without it.

#include "jobs/JobLine.h"
#include "store/BaseRecord.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/support/OneCBase.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestJobHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct World
{
    World()
    {
        SettingsDatabase::open(Database::defaultPath());
        MainOptions options;
        options.pathTo1C = OneCBase::program();
        options.showInTray = false;
        options.soundAlert = false;
        host = std::make_unique<TestJobHost>(options);
        exchange = folder.file(QStringLiteral("exchange"));
        QDir().mkpath(exchange);
        central->addRecord(QStringLiteral("прайс"));
        run(*central, false);
        QFile::copy(central->outgoingArchive(QStringLiteral("A01")), exchange + QStringLiteral("/A010.zip"));

        BaseRecord base = BaseRecord::newBase();
        base.name = QStringLiteral("Филиал");
        base.oneSPath = peripheral->folder();
        base.recMailFTP = 3;
        base.recLocalFilename = exchange + QStringLiteral("/A010.zip");
        base.recDir = peripheral->folder() + QStringLiteral("/CP");
        base.recCheckOldFile = false; // the same archive every time
        QDir().mkpath(base.recDir);
        const QVariantMap values = base.toParameters();
        QStringList columns;
        QStringList names;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            columns.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
            names.append(QLatin1Char(':') + it.key());
        }
        id = Database::run(QStringLiteral("INSERT INTO `bases` (%1) VALUES (%2)")
                               .arg(columns.join(QLatin1Char(',')), names.join(QLatin1Char(','))),
            values)
                 .lastInsertId()
                 .toInt();
        load(); // from now on the base is unchanged
    }

    void load()
    {
        host->startLoad(id, -1);
        host->waitIdle();
        if (!host->lineTexts().last().endsWith(QStringLiteral("Выход с процесса загрузки"))
            || host->lineTexts().size() < 2
            || !host->lineTexts().at(host->lineTexts().size() - 2).endsWith(QStringLiteral("без ошибок!")))
            qFatal("the load did not succeed: %s", qPrintable(host->lineTexts().join(QLatin1Char('\n'))));
        host->clearRecords();
    }

    void run(const OneCBase& base, bool load)
    {
        const QString prm = folder.file(QStringLiteral("alone.prm"));
        OneCBase::writeExchangeParameters(prm, folder.file(QStringLiteral("alone.log")), load);
        QProcess oneS;
        oneS.start(OneCBase::program(), base.batchArguments(prm));
        if (!oneS.waitForFinished(60000) || oneS.exitCode() != 0)
            qFatal("onec-sim failed");
    }

    TempProgramFolder folder;
    std::unique_ptr<TestJobHost> host;
    QString exchange;
    std::unique_ptr<OneCBase> central = std::make_unique<OneCBase>(folder.file(QStringLiteral("central")),
        QStringLiteral("ЦБ"), true, QStringList { QStringLiteral("A01") });
    std::unique_ptr<OneCBase> peripheral
        = std::make_unique<OneCBase>(folder.file(QStringLiteral("a01")), QStringLiteral("A01"));
    qint32 id = 0;
};

World& world()
{
    static World w;
    return w;
}

void BM_OneSAlone(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.run(*w.peripheral, true);
}
BENCHMARK(BM_OneSAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadJob(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.load();
}
BENCHMARK(BM_LoadJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadJobFastPoll(benchmark::State& state)
{
    World& w = world();
    TestClock clock(QDateTime::currentDateTime(), 100);
    for (auto _ : state)
        w.load();
}
BENCHMARK(BM_LoadJobFastPoll)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("MERIDEX_BIN_DIR"))
        qputenv("MERIDEX_BIN_DIR",
            QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
