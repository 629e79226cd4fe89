// One scheduler tick over 10,000 automatic bases with 5 entries each (a fresh tick that reads the rows,
// and the window's long-lived tick while the database is unchanged), against the same query stepped
// through SQLite's own interface (the floor) and through Qt Sql without any decision. Two layouts:
// "today", where all five entries of every base are in today's query (weekday, daily and interval
// entries: 50,000 rows), and "workdays", one entry for each of Monday to Friday (10,000 rows today).
//
// After a change of the database the window's tick reads again: BM_MainThreadAfterChange times
// what of that tick runs on the main thread (begin and finish; the read runs on another thread in
// between), BM_ReaderTickAfterChange the whole tick as the window runs it, and BM_SyncTickAfterChange
// the same tick read on the main thread, as it was. The table at the end gives the main thread's
// share per tick, median and worst.
#include "jobs/ScheduleDecision.h"
#include "jobs/ScheduleReader.h"
#include "jobs/ScheduleTick.h"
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

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int kBases = 10000;
// 2024-03-06 is a Wednesday.
const QDate kToday(2024, 3, 6);

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return m_now; }
    quint32 tickCount() const override { return 0; }
    void sleep(int milliseconds) override { QThread::msleep(ulong(milliseconds)); }
    QDateTime m_now;
};

class CountingHost final : public NullJobHost
{
public:
    void startLoad(qint32, qint32) override { ++starts; }
    void startUnload(qint32, bool, qint32) override { ++starts; }
    void startLoadUnload(qint32, bool, qint32) override { ++starts; }
    long starts = 0;
};

enum class Layout
{
    Today,
    Workdays,
};

FixedClock& clock()
{
    static FixedClock instance;
    return instance;
}

struct World
{
    QTemporaryDir root;
    QString path;

    explicit World(Layout layout)
    {
        QDir dir(root.path());
        dir.mkpath(QStringLiteral("prog"));
        qputenv("MERIDEX_HOME", QFile::encodeName(dir.filePath(QStringLiteral("prog"))));
        path = dir.filePath(QStringLiteral("prog/bases.mdb"));
        Database::setPath(path);
        SettingsDatabase::open(path);
        Clock::setInstance(&clock());
        Database::connection().transaction();
        const auto time = [](int h, int m) { return DbValue::timeOfDay(QTime(h, m)); };
        // Per base: a weekday entry not yet due, a daily one done today, a daily one not yet due, an
        // interval entry done 10 minutes ago and one outside its window: at noon nothing is due; at
        // 23:45 three of the five are.
        for (int i = 0; i < kBases; ++i) {
            Database::run(QStringLiteral("INSERT INTO `bases` (`Name`, `AutoExchange`, `LastDoRead`, "
                                         "`LastDoWrite`, `LastDo`) VALUES (:n, 1, :r, :w, :d)"),
                { { QStringLiteral("n"),
                      QStringLiteral("База %1").arg((i * 7919) % kBases, 5, 10, QLatin1Char('0')) },
                    { QStringLiteral("r"),
                        DbValue::dateTime(QDateTime(kToday.addDays(-1), QTime(13, 0, 5))) },
                    { QStringLiteral("w"), DbValue::dateTime(QDateTime(kToday, QTime(7, 0, 5))) },
                    { QStringLiteral("d"), DbValue::dateTime(QDateTime(kToday, QTime(11, 50))) } });
        }
        QSqlQuery ids = Database::run(QStringLiteral("SELECT `ID` FROM `bases`"));
        QList<qint64> baseIds;
        while (ids.next())
            baseIds.append(ids.value(0).toLongLong());
        ids.finish();
        const QString insert = QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`, `Time`, `Type`, "
                                              "`WriteIfRead`, `Interval`, `try_count`, "
                                              "`try_used`, `TimeBorder`, `TimeBorderFrom`, `TimeBorderTo`) "
                                              "VALUES (:b, :day, :t, :type, 0, :i, 3, 0, "
                                              ":tb, :from, :to)");
        for (const qint64 base : std::as_const(baseIds)) {
            const struct
            {
                int day;
                QString time;
                int type;
                int interval;
                const char* border;
                QString from;
                QString to;
            } entries[] = {
                { 2, time(13, 0), 0, 10, "n", time(0, 0), time(23, 59) },
                { 7, time(7, 0), 1, 10, "n", time(0, 0), time(23, 59) },
                { 7, time(23, 30), 2, 10, "n", time(0, 0), time(23, 59) },
                { 8, time(0, 0), 2, 30, "n", time(0, 0), time(23, 59) },
                { 8, time(0, 0), 0, 15, "y", time(20, 0), time(22, 0) },
            };
            const bool workdays = layout == Layout::Workdays;
            for (int k = 0; k < 5; ++k) {
                auto e = entries[k];
                if (workdays) {
                    e.day = k;
                    e.time = time(13, 0);
                    e.type = k % 3;
                }
                Database::run(insert,
                    { { QStringLiteral("b"), base }, { QStringLiteral("day"), e.day },
                        { QStringLiteral("t"), e.time }, { QStringLiteral("type"), e.type },
                        { QStringLiteral("i"), e.interval },
                        { QStringLiteral("tb"), QString::fromLatin1(e.border) },
                        { QStringLiteral("from"), e.from }, { QStringLiteral("to"), e.to } });
            }
        }
        Database::connection().commit();
    }

    void use() const
    {
        Database::closeConnection();
        Database::setPath(path);
    }
};

World& world(Layout layout)
{
    static World today(Layout::Today);
    static World workdays(Layout::Workdays);
    World& chosen = layout == Layout::Today ? today : workdays;
    chosen.use();
    return chosen;
}

Layout layoutOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? Layout::Today : Layout::Workdays;
}

void BM_TickNothingDue(benchmark::State& state)
{
    world(layoutOf(state));
    clock().m_now = QDateTime(kToday, QTime(12, 0));
    CountingHost host;
    for (auto _ : state)
        ScheduleTick(host).run();
    if (host.starts != 0)
        state.SkipWithError("something was due");
}

// The window's own tick, which lives as long as the window: while no one writes to the database it
// decides over the rows it read at the first tick.
void BM_KeptTickNothingDue(benchmark::State& state)
{
    world(layoutOf(state));
    clock().m_now = QDateTime(kToday, QTime(12, 0));
    CountingHost host;
    ScheduleTick tick(host);
    tick.run();
    for (auto _ : state)
        tick.run();
    if (host.starts != 0)
        state.SkipWithError("something was due");
}

void BM_TickManyDue(benchmark::State& state)
{
    world(layoutOf(state));
    clock().m_now = QDateTime(kToday, QTime(23, 45));
    CountingHost host;
    for (auto _ : state) {
        host.starts = 0;
        ScheduleTick(host).run();
    }
    state.counters["starts"] = double(host.starts);
}

// The floor: the same statement stepped through SQLite itself, every column read.
void BM_BareSqliteQuery(benchmark::State& state)
{
    const World& w = world(layoutOf(state));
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
    const QByteArray sql = ScheduleTick::exchangeQuery().toUtf8();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
    long rows = 0;
    for (auto _ : state) {
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, sqlite3_bind_parameter_index(statement, ":AutoExchange"), 1);
        sqlite3_bind_int(statement, sqlite3_bind_parameter_index(statement, ":Day"), 2);
        rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
                    bytes += size_t(sqlite3_column_bytes(statement, column));
                else
                    bytes += size_t(sqlite3_column_int64(statement, column));
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rows"] = double(rows);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The same statement through Qt Sql, every value fetched, nothing decided.
void BM_QtSqlQuery(benchmark::State& state)
{
    world(layoutOf(state));
    for (auto _ : state) {
        QSqlQuery query = Database::run(ScheduleTick::exchangeQuery(),
            { { QStringLiteral("AutoExchange"), 1 }, { QStringLiteral("Day"), 2 } });
        while (query.next()) {
            for (int column = 0; column < 16; ++column)
                benchmark::DoNotOptimize(query.value(column));
        }
    }
}

// A change as a job makes one, on a connection of another thread: the tick must read again.
void changeElsewhere()
{
    static int serial = 0;
    ++serial;
    QThread* writer = QThread::create([] {
        Database::run(QStringLiteral("UPDATE `bases` SET `OneSPath`=:p WHERE `ID`=1"),
            { { QStringLiteral("p"), QStringLiteral("/srv/%1").arg(serial) } });
        Database::closeConnection();
    });
    writer->start();
    writer->wait();
    delete writer;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Main-thread seconds per tick after a change, by layout, for the table at the end.
std::map<std::string, std::vector<double>> g_mainThread;

void BM_MainThreadAfterChange(benchmark::State& state)
{
    world(layoutOf(state));
    clock().m_now = QDateTime(kToday, QTime(12, 0));
    CountingHost host;
    ScheduleTick tick(host);
    tick.run();
    auto& samples = g_mainThread[std::string("reader, ") + (state.range(0) ? "workdays" : "today")];
    for (auto _ : state) {
        changeElsewhere();
        const auto start = std::chrono::steady_clock::now();
        if (tick.begin(clock().now())) {
            state.SkipWithError("the change went unnoticed");
            return;
        }
        double busy = seconds(start);
        ScheduleTick::Reading reading;
        QThread* reader = QThread::create([&reading, &tick] {
            reading = ScheduleTick::read(tick.weekday());
            Database::closeConnection();
        });
        reader->start();
        reader->wait();
        delete reader;
        const auto resumed = std::chrono::steady_clock::now();
        if (!tick.finish(std::move(reading))) {
            state.SkipWithError("the database changed during the read");
            return;
        }
        busy += seconds(resumed);
        samples.push_back(busy);
        state.SetIterationTime(busy);
    }
    if (host.starts != 0)
        state.SkipWithError("something was due");
}

void BM_ReaderTickAfterChange(benchmark::State& state)
{
    world(layoutOf(state));
    clock().m_now = QDateTime(kToday, QTime(12, 0));
    CountingHost host;
    ScheduleTick tick(host);
    ScheduleReader reader;
    reader.tick(tick, [] { return false; });
    for (auto _ : state) {
        state.PauseTiming();
        changeElsewhere();
        state.ResumeTiming();
        reader.tick(tick, [] { return false; });
    }
    if (host.starts != 0)
        state.SkipWithError("something was due");
}

// As the window ticked before: the read after a change on the main thread.
void BM_SyncTickAfterChange(benchmark::State& state)
{
    world(layoutOf(state));
    clock().m_now = QDateTime(kToday, QTime(12, 0));
    CountingHost host;
    ScheduleTick tick(host);
    tick.run();
    auto& samples = g_mainThread[std::string("synchronous, ") + (state.range(0) ? "workdays" : "today")];
    for (auto _ : state) {
        state.PauseTiming();
        changeElsewhere();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        tick.run();
        samples.push_back(seconds(start));
    }
    if (host.starts != 0)
        state.SkipWithError("something was due");
}

} // namespace

#define SCHEDULER_BENCHMARK(name)                                                                            \
    BENCHMARK(name)                                                                                          \
        ->ArgName("workdays")                                                                                \
        ->Arg(0)                                                                                             \
        ->Arg(1)                                                                                             \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Repetitions(9)                                                                                     \
        ->ReportAggregatesOnly(true)
SCHEDULER_BENCHMARK(BM_BareSqliteQuery);
SCHEDULER_BENCHMARK(BM_QtSqlQuery);
SCHEDULER_BENCHMARK(BM_TickNothingDue);
SCHEDULER_BENCHMARK(BM_KeptTickNothingDue);
SCHEDULER_BENCHMARK(BM_TickManyDue);
SCHEDULER_BENCHMARK(BM_SyncTickAfterChange);
SCHEDULER_BENCHMARK(BM_ReaderTickAfterChange);
// Each tick reads the whole join once on another thread: a fixed count keeps the run short.
BENCHMARK(BM_MainThreadAfterChange)
    ->ArgName("workdays")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Clock::setInstance(nullptr);
    if (!g_mainThread.empty())
        std::printf("\n%-28s %8s %14s %14s\n", "main thread per tick after a change", "ticks", "median ms",
            "worst ms");
    for (auto& [name, samples] : g_mainThread) {
        std::sort(samples.begin(), samples.end());
        const size_t n = samples.size();
        const double median
            = n == 0 ? 0 : (n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2);
        std::printf(
            "%-36s %8zu %14.2f %14.2f\n", name.c_str(), n, median * 1000, n ? samples.back() * 1000 : 0);
    }
    return 0;
}
