// The scheduler's group-action step over 1,000 scheduled group actions at noon, when none is due: a
// fresh step that reads its rows, the window's long-lived step while the database is unchanged, and the
// same statement stepped through SQLite's own interface (the floor).
#include "jobs/GroupActionSchedule.h"
#include "platform/Clock.h"
#include "platform/NameOrder.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"
#include "tests/support/NullJobHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Measures how long deciding that no group action must start takes, against just pulling the same
// rows out of SQLite. The three benchmarks share one lazily built database in a temporary
// directory, and its fixture also installs a clock stopped at noon. The two schedule benchmarks
// pass that time and a counting host to the step, and report an error if anything started. The
// SQLite one opens the same file through its own connection, so the fixture must exist first.
constexpr int kGroups = 1000;
// 2024-03-06 is a Wednesday.
const QDate kToday(2024, 3, 6);

// Time never advances, so an entry due at 12:20 stays not due however long the benchmarks run.
class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(kToday, QTime(12, 0)); }
    quint32 tickCount() const override { return 0; }
    void sleep(int milliseconds) override { QThread::msleep(ulong(milliseconds)); }
};

class CountingHost final : public NullJobHost
{
public:
    void startGroupAction(qint32) override { ++starts; }
    long starts = 0;
};

struct World
{
    QTemporaryDir root;
    QString path;
    FixedClock clock;

    // The home variable and database path are set before the database is opened. One transaction
    // spares the 1,000 inserts a commit each.
    World()
    {
        QDir dir(root.path());
        dir.mkpath(QStringLiteral("prog"));
        qputenv("MERIDEX_HOME", QFile::encodeName(dir.filePath(QStringLiteral("prog"))));
        path = dir.filePath(QStringLiteral("prog/bases.mdb"));
        Database::setPath(path);
        SettingsDatabase::open(path);
        Clock::setInstance(&clock);
        Database::connection().transaction();
        // Every fourth one of each kind: a weekday one later today, a daily one done this morning, one
        // every 30 minutes done 10 minutes ago, and one of tomorrow's weekday.
        for (int i = 0; i < kGroups; ++i) {
            // Against Wednesday noon: kind 0 waits for 18:00, kind 1 ran at 07:00:05, kind 2 ran
            // at 11:50 and with its interval of 30 is next due at 12:20, kind 3 belongs to
            // Thursday, as weekdays count from Monday as 0.
            const int kind = i % 4;
            Database::run(
                QStringLiteral("INSERT INTO `gd` (`name`, `Auto`, `Type`, `Time`, `Interval`, "
                               "`Period1`, `Period2`, `Start`, `LastDo`) VALUES (:n, 1, :t, :tm, 30, "
                               "60, 10, :ld, :ld)"),
                { { QStringLiteral("n"),
                      QStringLiteral("Групповое действие %1")
                          .arg((i * 7919) % kGroups, 4, 10, QLatin1Char('0')) },
                    { QStringLiteral("t"),
                        kind == 0       ? 2
                            : kind == 1 ? 7
                            : kind == 2 ? 8
                                        : 3 },
                    { QStringLiteral("tm"), DbValue::timeOfDay(kind == 0 ? QTime(18, 0) : QTime(7, 0)) },
                    { QStringLiteral("ld"),
                        DbValue::dateTime(QDateTime(kToday, kind == 2 ? QTime(11, 50) : QTime(7, 0, 5))) } });
        }
        Database::connection().commit();
    }
};

World& world()
{
    // Built on the first call, which each benchmark makes before its timed loop, so filling the
    // database is not measured.
    static World instance;
    return instance;
}

void BM_FreshStepNothingDue(benchmark::State& state)
{
    world();
    CountingHost host;
    const QDateTime now = Clock::instance().now();
    // A new object per iteration has no rows from an earlier run to reuse.
    for (auto _ : state)
        GroupActionSchedule().run(host, now);
    if (host.starts != 0)
        state.SkipWithError("something was due");
}

void BM_KeptStepNothingDue(benchmark::State& state)
{
    world();
    CountingHost host;
    const QDateTime now = Clock::instance().now();
    GroupActionSchedule kept;
    // This untimed run takes the first read; nothing writes to the database afterwards.
    kept.run(host, now);
    for (auto _ : state)
        kept.run(host, now);
    if (host.starts != 0)
        state.SkipWithError("something was due");
}

void BM_BareSqliteQuery(benchmark::State& state)
{
    const World& w = world();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(w.path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        state.SkipWithError("cannot open");
        return;
    }
    // The query orders by the name collation of the program's connections.
    sqlite3_create_collation_v2(
        db, Database::NameCollation.latin1(), SQLITE_UTF16_ALIGNED, nullptr,
        [](void*, int sizeA, const void* a, int sizeB, const void* b) {
            return NameOrder::compare(QStringView(static_cast<const char16_t*>(a), sizeA / 2),
                QStringView(static_cast<const char16_t*>(b), sizeB / 2));
        },
        nullptr);
    const QByteArray sql = GroupActionSchedule::query(2).toUtf8();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
    long rows = 0;
    for (auto _ : state) {
        // A statement already stepped must be reset before it can be bound again.
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, sqlite3_bind_parameter_index(statement, ":AU"), 1);
        // Restarted each pass, so the counter reports the rows of one pass, not a total.
        rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                bytes += size_t(sqlite3_column_bytes(statement, column));
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rows"] = double(rows);
    // The statement goes first: sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(BM_BareSqliteQuery)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FreshStepNothingDue)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_KeptStepNothingDue)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The installed clock is a member of the static fixture, destroyed after main returns, so the
    // pointer is dropped here.
    Clock::setInstance(nullptr);
    return 0;
}
