// What a load job of an unchanged base costs beyond 1C itself: the whole job (fetch by folder copy,
// age check off, parameter file, 1C run, judgement of the log, database updates, history lines)
// against the 1C stand-in run alone on the same base with the same kind of parameter file. The two
// run in turn, pair by pair, and the overhead printed at the end is the median of the pairs'
// differences. The job's synchronised calls are answered by an event loop that sleeps until
// something comes, as the window's does.

#include "jobs/JobLine.h"
#include "jobs/JobStarter.h"
#include "store/BaseRecord.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/support/OneCBase.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestJobHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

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
        waitIdle();
        if (!host->lineTexts().last().endsWith(QStringLiteral("Выход с процесса загрузки"))
            || host->lineTexts().size() < 2
            || !host->lineTexts().at(host->lineTexts().size() - 2).endsWith(QStringLiteral("без ошибок!")))
            qFatal("the load did not succeed: %s", qPrintable(host->lineTexts().join(QLatin1Char('\n'))));
        host->clearRecords();
    }

    // Sleeps in an event loop until the last job thread has ended, answering the job's calls as they
    // come.
    void waitIdle()
    {
        if (host->starter().runningJobs() == 0)
            return;
        QEventLoop loop;
        QObject::connect(&host->starter(), &JobStarter::jobEnded, &loop, [this, &loop] {
            if (host->starter().runningJobs() == 0)
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, [] { qFatal("the load job did not end"); });
        loop.exec();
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

std::vector<double> g_alone;
std::vector<double> g_job;

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One pair: 1C alone, then the whole load job; the benchmark's time is the job's.
void BM_LoadPair(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        w.run(*w.peripheral, true);
        g_alone.push_back(milliseconds(timer));
        timer.restart();
        w.load();
        const double job = milliseconds(timer);
        g_job.push_back(job);
        state.SetIterationTime(job / 1000);
    }
}
BENCHMARK(BM_LoadPair)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30)->Repetitions(1);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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
    std::vector<double> overhead;
    for (size_t i = 0; i < g_job.size() && i < g_alone.size(); ++i)
        overhead.push_back(g_job[i] - g_alone[i]);
    std::printf("\n%zu pairs: 1C alone median %.1f ms, load job median %.1f ms\n", overhead.size(),
        median(g_alone), median(g_job));
    std::printf("overhead of the job beyond 1C: median %.1f ms (ratio job / 1C alone %.2f)\n",
        median(overhead), median(g_alone) > 0 ? median(g_job) / median(g_alone) : 0);
    return 0;
}
