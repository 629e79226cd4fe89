// The steady state of the embedded files: an unload whose folder holds files the peer has all
// acknowledged (type "new or changed": one snapshot look-up per file, nothing added), and a load that
// stores the peer's list of the same files, against the bare walk of the folder in the same run.
//
// Run: build/bench/bench_embedding [--benchmark_repetitions=N]

#include "jobs/FileCollector.h"
#include "jobs/FileEmbedder.h"
#include "jobs/FileExtractor.h"
#include "jobs/FileSnapshot.h"
#include "jobs/InjFileList.h"
#include "platform/ZipArchive.h"
#include "store/BaseRecord.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

// File i goes to folder i % 50, so 1000 files make 20 a folder and 5000 make 100.
constexpr int kFolders = 50;

struct World
{
    explicit World(int files)
    {
        SettingsDatabase::open(Database::defaultPath());
        BaseRecord base = BaseRecord::newBase();
        const QVariantMap values = base.toParameters();
        QStringList columns;
        QStringList names;
        // Columns and placeholders come from one walk of the map, so they stay in step: the key
        // "name" gives `name` in the first list and :name in the second, and the value is bound by
        // that name.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            columns.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
            names.append(QLatin1Char(':') + it.key());
        }
        id = Database::run(QStringLiteral("INSERT INTO `bases` (%1) VALUES (%2)")
                               .arg(columns.join(QLatin1Char(',')), names.join(QLatin1Char(','))),
            values)
                 .lastInsertId()
                 .toInt();
        send = folder.file(QStringLiteral("send"));
        archive = folder.file(QStringLiteral("A010.zip"));
        QList<InjFileEntry> list;
        for (int i = 0; i < files; ++i) {
            const QString relative = QStringLiteral("Папка%1/файл%2.txt").arg(i % kFolders).arg(i);
            const QString path = send + u'/' + relative;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
            file.close();
            QDateTime dt = QFileInfo(path).lastModified();
            // ZIP's DOS times have steps of two seconds, so the milliseconds are dropped and the
            // second is made even: 12:34:57.480 becomes 12:34:56.
            dt = QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute(), dt.time().second() & ~1));
            // The size 1 is the single byte written above; the two must change together.
            list.append(InjFileEntry { relative, dt, 1 });
        }
        listText = InjFileList::compose(list);
        ZipArchive zip(archive, ZipArchive::Mode::Create);
        zip.addData(QStringLiteral("Exchange.dat"), "data");
        zip.addData(QStringLiteral("InjFileList.txt"), listText);
        zip.save();
        // The archive must be saved before its list can be read. This stores the peer's list for
        // the base, which is what leaves BM_EmbedNothingNew with nothing to add.
        FileExtractor(id, log()).readInjFileList(archive);
    }
    // The body of a destructor runs before the members go, so the connection is closed while the
    // folder still exists.
    ~World() { Database::closeConnection(); }

    static StepLog log()
    {
        return StepLog { [](const QString&, bool) {}, [](const QString&) {} };
    }

    TempProgramFolder folder;
    qint32 id = 0;
    QString send;
    QString archive;
    QByteArray listText;
};

// One world at a time: each points the program folder and the database elsewhere.
std::unique_ptr<World> g_world;
int g_files = 0;

// Keeps the world while the file count stays the same, so repeated calls of one case do not write
// the files again. The old world is reset first: otherwise the new one would be built before the
// old one's destructor closed the connection.
World& world(int files)
{
    if (!g_world || g_files != files) {
        g_world.reset();
        g_world = std::make_unique<World>(files);
        g_files = files;
    }
    return *g_world;
}

void BM_WalkOnly(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FileCollector(QStringLiteral("*.*"), QString()).collect(w.send));
}

void BM_EmbedNothingNew(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    for (auto _ : state)
        FileEmbedder(w.id, World::log()).embedFiles(w.archive, w.send, QStringLiteral("*.*"), 2, QString());
    // The archive was made with two entries, Exchange.dat and InjFileList.txt; any more means that
    // files were embedded and the time is not that of the steady state.
    if (ZipArchive::entryNames(w.archive).size() != 2)
        state.SkipWithError("files were added");
}

// The list is already stored when the world is built, so what is timed is storing the same list
// again.
void BM_StorePeerList(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    for (auto _ : state)
        FileExtractor(w.id, World::log()).readInjFileList(w.archive);
}

} // namespace

// The cases run in this order, so the count changes between 1000 and 5000 each time and the world
// is rebuilt for each case, before its timed loop.
BENCHMARK(BM_WalkOnly)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbedNothingNew)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorePeerList)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Closes the database and removes the folder before main returns, not during static
    // destruction.
    g_world.reset();
    benchmark::Shutdown();
    return 0;
}
