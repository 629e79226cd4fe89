/*
 * Runs ScheduleTick against a real settings database and checks which jobs it starts, in which
 * order, and what it writes itself. ScheduleFixture supplies the rows, TestClock the time, and
 * RecordingJobHost records each start and can play a job that succeeds or fails at once, so its
 * writes feed the decision of the next tick. Further tests spoil stored values, make a start
 * throw, or change the database from another thread while rows are kept or read. One test goes
 * through ScheduleReader, which reads apart from the decision and has to read again when the
 * database has moved on.
 */
#include "jobs/ScheduleReader.h"
#include "jobs/ScheduleTick.h"
#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/scheduler/RecordingJobHost.h"
#include "tests/scheduler/ScheduleFixture.h"
#include "tests/support/TestClock.h"

#include <QHash>
#include <QTest>
#include <QThread>
#include <QTimer>

using Outcome = RecordingJobHost::Outcome;
// Needed to pass the outcome through a data column of attempts_data().
Q_DECLARE_METATYPE(RecordingJobHost::Outcome)

namespace {

// 2024-03-06 is a Wednesday.
const QDate kWednesday(2024, 3, 6);

QString id(qint32 value)
{
    return QString::number(value);
}

// Gives just the columns that differ from the defaults of addEntry(), which lays them over its
// own.
QVariantMap daily(int day, QTime time, int type)
{
    return { { QStringLiteral("Day"), day }, { QStringLiteral("Time"), time },
        { QStringLiteral("Type"), type } };
}

// Ticks every 10 s from `from` on, `count` times: with a fresh tick each time, or with one that lives
// as long as the window and keeps what it read while the database stays the same.
void tickEvery10s(TestClock& clock, JobHost& host, const QDateTime& from, int count, bool longLived = false)
{
    clock.setNow(from);
    // Made once before the loop so that it can carry its rows from one tick to the next; in the
    // fresh mode it is not run at all.
    ScheduleTick kept(host);
    for (int i = 0; i < count; ++i) {
        if (longLived)
            kept.run();
        else
            ScheduleTick(host).run();
        // Moves on after the tick, so the first tick is at `from` itself and the last at `from`
        // plus (count - 1) * 10 s.
        clock.advance(10000);
    }
}

// A statement run on a connection of another thread, as a job writes.
void writeElsewhere(const QString& sql, const QVariantMap& parameters = {})
{
    QThread* writer = QThread::create([sql, parameters] {
        // Runs inside the new thread, so the write comes from a connection other than that of the
        // test.
        Database::run(sql, parameters);
        // Closed in the thread that used it, since a Qt database connection belongs to the thread
        // that opened it.
        Database::closeConnection();
    });
    writer->start();
    // Blocks until the write is finished, so the caller can rely on the change being in the
    // database.
    writer->wait();
    // QThread::create() hands the object to the caller, and it may be deleted once wait() has
    // returned.
    delete writer;
}

} // namespace

class TestScheduleTick : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aDayOfStarts_data()
    {
        QTest::addColumn<bool>("longLived");
        QTest::newRow("a fresh tick each time") << false;
        QTest::newRow("one tick for the whole day") << true;
    }

    // A whole Wednesday with jobs that succeed at once: each entry starts when it is due, with its
    // own id and flags, bases in name order, and never twice for one due run.
    void aDayOfStarts()
    {
        QFETCH(bool, longLived);
        ScheduleFixture fixture;
        TestClock clock;
        clock.setFrozen(true);
        // Last loaded on Tuesday at 23:00, before the due moment of Wednesday 00:00:00, so the
        // very first tick starts it.
        const qint32 gamma = ScheduleFixture::addBase(QStringLiteral("Гамма"), true,
            { { QStringLiteral("LastDoRead"), QDateTime(kWednesday.addDays(-1), QTime(23, 0)) } });
        const qint32 midnight = ScheduleFixture::addEntry(gamma, daily(7, QTime(0, 0), 0));
        const qint32 vega = ScheduleFixture::addBase(QStringLiteral("Вега"));
        // Never done, so it starts as soon as the window opens at 09:00:00. The next starts are
        // one interval and one tick apart, at 10:00:10 and 11:00:20; the one after would be at
        // 12:00:30, when the window is closed. `WriteIfRead` of 1 comes out as the " 1 " in the
        // recorded line.
        const qint32 window = ScheduleFixture::addEntry(vega,
            { { QStringLiteral("Interval"), 60 }, { QStringLiteral("TimeBorder"), QStringLiteral("y") },
                { QStringLiteral("TimeBorderFrom"), QTime(9, 0) },
                { QStringLiteral("TimeBorderTo"), QTime(12, 0) }, { QStringLiteral("WriteIfRead"), 1 } });
        const qint32 vega10 = ScheduleFixture::addEntry(vega, daily(7, QTime(10, 0), 0));
        const qint32 vega15 = ScheduleFixture::addEntry(vega, daily(7, QTime(15, 0), 0));
        // This entry and the next would be due all day by their interval, but a border of NULL or
        // "Y" keeps both out of the expected list.
        ScheduleFixture::addEntry(vega, { { QStringLiteral("TimeBorder"), QVariant() } });
        ScheduleFixture::addEntry(vega, { { QStringLiteral("TimeBorder"), QStringLiteral("Y") } });
        const qint32 alpha = ScheduleFixture::addBase(QStringLiteral("Альфа"));
        const qint32 wed10 = ScheduleFixture::addEntry(alpha, daily(2, QTime(10, 0), 0));
        const qint32 every15 = ScheduleFixture::addEntry(alpha, daily(7, QTime(15, 0), 1));
        // Day 3 is Thursday, so it must not show up on this Wednesday.
        ScheduleFixture::addEntry(alpha, daily(3, QTime(10, 0), 0));
        // Automatic exchange is off for this base, so neither of its two entries may start,
        // although both would be due from midnight on.
        const qint32 beta = ScheduleFixture::addBase(QStringLiteral("Бета"), false);
        ScheduleFixture::addEntry(beta, daily(7, QTime(0, 0), 0));
        ScheduleFixture::addEntry(beta, {});

        RecordingJobHost host;
        host.outcome = Outcome::Success;
        // 8640 ticks, the last at 23:59:50, so that a second start for the same due run would show
        // up anywhere in the day.
        tickEvery10s(clock, host, QDateTime(kWednesday, QTime(0, 0)), 24 * 360, longLived);

        const QStringList expected {
            QStringLiteral("00:00:00 load ") + id(gamma) + u' ' + id(midnight),
            QStringLiteral("09:00:00 loadunload ") + id(vega) + QStringLiteral(" 1 ") + id(window),
            QStringLiteral("10:00:00 load ") + id(alpha) + u' ' + id(wed10),
            QStringLiteral("10:00:00 load ") + id(vega) + u' ' + id(vega10),
            // Exactly 60 minutes at 10:00:00 is not more than the interval.
            QStringLiteral("10:00:10 loadunload ") + id(vega) + QStringLiteral(" 1 ") + id(window),
            QStringLiteral("11:00:20 loadunload ") + id(vega) + QStringLiteral(" 1 ") + id(window),
            QStringLiteral("15:00:00 unload ") + id(alpha) + QStringLiteral(" 0 ") + id(every15),
            // The 10:00 run set the shared last-done time; the 15:00 entry still runs.
            QStringLiteral("15:00:00 load ") + id(vega) + u' ' + id(vega15),
        };
        QCOMPARE(host.calls, expected);
    }

    // Due entries start base by base in the order a Russian reader expects, not in code-point order.
    void dueEntriesStartInNameOrder()
    {
        ScheduleFixture fixture;
        TestClock clock;
        clock.setFrozen(true);
        QStringList expected;
        QHash<QString, qint32> bases;
        // By code point Ё would come first and the small б last, and the order of insertion is
        // different again, so neither can pass for the expected А, б, В, Ё.
        for (const QString& name :
            { QStringLiteral("б"), QStringLiteral("Ё"), QStringLiteral("А"), QStringLiteral("В") }) {
            const qint32 base = ScheduleFixture::addBase(name);
            bases.insert(name, base);
            ScheduleFixture::addEntry(base, daily(7, QTime(10, 0), 0));
        }
        RecordingJobHost host;
        host.outcome = Outcome::Success;
        tickEvery10s(clock, host, QDateTime(kWednesday, QTime(10, 0)), 1, false);
        QStringList order;
        // Field 2 of "10:00:00 load <base> <entry>" is the base id, which the hash turns back into
        // the name.
        for (const QString& call : std::as_const(host.calls))
            order.append(bases.key(call.section(u' ', 2, 2).toInt()));
        QCOMPARE(order,
            (QStringList {
                QStringLiteral("А"), QStringLiteral("б"), QStringLiteral("В"), QStringLiteral("Ё") }));
    }

    // A tick that keeps the rows it read must still see every change: one written on another
    // connection, one written on its own, and the next day's entries after midnight.
    void aLongLivedTickSeesEveryChange()
    {
        ScheduleFixture fixture;
        TestClock clock(QDateTime(kWednesday, QTime(23, 59, 40)));
        clock.setFrozen(true);
        // Both times keep the first tick quiet: the unload ran 10 s ago, and the load entry
        // belongs to the next day.
        const qint32 base = ScheduleFixture::addBase(QStringLiteral("База"), true,
            { { QStringLiteral("LastDoWrite"), QDateTime(kWednesday, QTime(23, 59, 30)) },
                { QStringLiteral("LastDoRead"), QDateTime(kWednesday, QTime(23, 0)) } });
        const qint32 every = ScheduleFixture::addEntry(
            base, { { QStringLiteral("Type"), 1 }, { QStringLiteral("Interval"), 1000 } });
        const qint32 thursday = ScheduleFixture::addEntry(base, daily(3, QTime(0, 0), 0));
        RecordingJobHost host;
        ScheduleTick tick(host);
        // Reads the rows that the tick may keep; the steps below change the database behind them.
        tick.run();
        QVERIFY(host.calls.isEmpty());

        QThread* writer = QThread::create([base] {
            // From 01:00 to 23:59:50 are more than 1379 minutes, above the interval of 1000, so
            // the unload is due if the tick sees this write. With the old value of 23:59:30 it
            // would not be.
            Database::run(QStringLiteral("UPDATE `bases` SET `LastDoWrite`=:t WHERE `ID`=") + id(base),
                { { QStringLiteral("t"), DbValue::dateTime(QDateTime(kWednesday, QTime(1, 0))) } });
            Database::closeConnection();
        });
        writer->start();
        writer->wait();
        delete writer;
        clock.advance(10000);
        tick.run();
        QCOMPARE(host.calls,
            QStringList {
                QStringLiteral("23:59:50 unload ") + id(base) + QStringLiteral(" 0 ") + id(every) });

        host.calls.clear();
        // The host has Outcome::None and left the column at 01:00, so a tick that missed this
        // write would start the unload once more beside Thursday's load.
        Database::run(QStringLiteral("UPDATE `bases` SET `LastDoWrite`=:t WHERE `ID`=") + id(base),
            { { QStringLiteral("t"), DbValue::dateTime(QDateTime(kWednesday, QTime(23, 59, 55))) } });
        // Brings the clock to Thursday 00:00:00, where the kept rows of Wednesday no longer fit:
        // the entry for day 3 becomes due, last loaded at 23:00.
        clock.advance(10000);
        tick.run();
        QCOMPARE(
            host.calls, QStringList { QStringLiteral("00:00:00 load ") + id(base) + u' ' + id(thursday) });
    }

    void weekdayOfTheQuery_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QList<int>>("days");
        // 7 stands beside the weekday in each row because an entry for every day is due on any
        // date.
        QTest::newRow("Monday") << QDate(2024, 3, 4) << QList<int> { 0, 7 };
        QTest::newRow("Wednesday") << kWednesday << QList<int> { 2, 7 };
        QTest::newRow("Saturday") << QDate(2024, 3, 9) << QList<int> { 5, 7 };
        QTest::newRow("Sunday") << QDate(2024, 3, 10) << QList<int> { 6, 7 };
    }

    void weekdayOfTheQuery()
    {
        QFETCH(QDate, date);
        QFETCH(QList<int>, days);
        ScheduleFixture fixture;
        TestClock clock(QDateTime(date, QTime(12, 0)));
        clock.setFrozen(true);
        const qint32 base = ScheduleFixture::addBase(QStringLiteral("База"));
        QHash<qint32, int> dayOf;
        // One entry for each day value, all due at 11:00 and looked at by a tick at 12:00, so the
        // weekday alone separates them.
        for (int day = 0; day <= 7; ++day)
            dayOf.insert(ScheduleFixture::addEntry(base, daily(day, QTime(11, 0), 1)), day);

        RecordingJobHost host;
        ScheduleTick(host).run();
        QList<int> started;
        // The last field of an unload line is the entry id, which leads back to the day value it
        // was inserted with.
        for (const QString& call : std::as_const(host.calls))
            started.append(dayOf.value(call.section(u' ', -1).toInt()));
        QCOMPARE(started, days);
    }

    void attempts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("tryCount");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("markedDone");

        // Starts at 10:00:00, 10:00:10 and 10:00:20 each raise `try_used` by one; the tick at
        // 10:00:30 finds 3 of 3 used and marks the entry done instead of starting it.
        QTest::newRow("load, 3 attempts, job fails") << 0 << 3 << Outcome::Failure << 3 << true;
        QTest::newRow("unload, 3 attempts, job fails") << 1 << 3 << Outcome::Failure << 3 << true;
        QTest::newRow("load then unload, 3 attempts, job fails") << 2 << 3 << Outcome::Failure << 3 << true;
        QTest::newRow("1 attempt, job fails") << 0 << 1 << Outcome::Failure << 1 << true;
        // Without a limit each of the six ticks starts it again, and `try_used` ends at 6.
        QTest::newRow("no limit, job fails") << 0 << 0 << Outcome::Failure << 6 << false;
        QTest::newRow("negative count: never, never marked") << 0 << -1 << Outcome::Failure << 0 << false;
        // The success at the first tick stamps the last-done time at the due moment, so the other
        // five ticks skip the entry.
        QTest::newRow("3 attempts, job succeeds") << 1 << 3 << Outcome::Success << 1 << false;
    }

    // Six ticks from 10:00:00 on a 10:00 entry whose jobs fail (or succeed) at once.
    void attempts()
    {
        QFETCH(int, type);
        QFETCH(int, tryCount);
        QFETCH(Outcome, outcome);
        QFETCH(int, starts);
        QFETCH(bool, markedDone);
        ScheduleFixture fixture;
        TestClock clock;
        clock.setFrozen(true);
        const qint32 base = ScheduleFixture::addBase(QStringLiteral("База"));
        QVariantMap columns = daily(7, QTime(10, 0), type);
        columns.insert(QStringLiteral("try_count"), tryCount);
        const qint32 entry = ScheduleFixture::addEntry(base, columns);
        // Another entry of the base, never due today: its counter is its own.
        const qint32 other = ScheduleFixture::addEntry(base,
            { { QStringLiteral("Day"), 7 }, { QStringLiteral("Time"), QTime(23, 0) },
                { QStringLiteral("Type"), type }, { QStringLiteral("try_used"), 2 } });

        RecordingJobHost host;
        host.outcome = outcome;
        const QDateTime from(kWednesday, QTime(10, 0));
        tickEvery10s(clock, host, from, 6);

        QCOMPARE(host.calls.size(), starts);
        // The position in the list is the entry type, so the loop below can compare `kind` with
        // `type`.
        const QStringList columnsByType { QStringLiteral("LastDoRead"), QStringLiteral("LastDoWrite"),
            QStringLiteral("LastDo") };
        const auto stored = [base](const QString& column) {
            return DbValue::toDateTime(ScheduleFixture::value(
                QStringLiteral("SELECT `%1` FROM `bases` WHERE `ID`=%2").arg(column).arg(base)));
        };
        const QVariant tryUsed = ScheduleFixture::value(
            QStringLiteral("SELECT `try_used` FROM `sync_times` WHERE `id`=%1").arg(entry));
        for (int kind = 0; kind < 3; ++kind) {
            const QString column = columnsByType.at(kind);
            if (kind != type) {
                // A start or a mark may touch the column of its own kind and no other; the base
                // was created with all three unset.
                QVERIFY2(!stored(column).isValid(), qPrintable(column));
            } else if (markedDone) {
                // Marked at the tick after the last attempt, and never started again.
                QCOMPARE(stored(column), from.addSecs(10 * starts));
                // Marking done also puts the counter back to 0, so the next due run has its full
                // number of attempts.
                QCOMPARE(tryUsed.toInt(), 0);
            } else if (outcome == Outcome::Success) {
                // The first tick was the successful one, so the stored time is `from` without any
                // offset.
                QCOMPARE(stored(column), from);
                QCOMPARE(tryUsed.toInt(), 0);
            } else {
                QVERIFY(!stored(column).isValid());
                // Covers two rows: no limit ends with 6 starts and a counter of 6, a negative
                // count with 0 and 0.
                QCOMPARE(tryUsed.toInt(), starts);
            }
        }
        // The other entry has the same base and type and began at 2, so this catches an update
        // that goes by base instead of by entry.
        QCOMPARE(ScheduleFixture::value(
                     QStringLiteral("SELECT `try_used` FROM `sync_times` WHERE `id`=%1").arg(other))
                     .toInt(),
            2);
    }

    void rowThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("fails");

        QTest::newRow("interval") << "sync_times"
                                  << "Interval" << QVariant(QStringLiteral("abc")) << true;
        QTest::newRow("attempts") << "sync_times"
                                  << "try_count" << QVariant(QStringLiteral("x")) << true;
        // Type is a whole number, so 2.5 has to be refused, not rounded to a neighbouring kind.
        QTest::newRow("type") << "sync_times"
                              << "Type" << QVariant(2.5) << true;
        QTest::newRow("day") << "sync_times"
                             << "Day" << QVariant(QStringLiteral("каждый")) << true;
        // The time of day without seconds is not accepted as the end of the window.
        QTest::newRow("window") << "sync_times"
                                << "TimeBorderTo" << QVariant(QStringLiteral("18:00")) << true;
        QTest::newRow("last-done time") << "bases"
                                        << "LastDo" << QVariant(QStringLiteral("вчера")) << true;
        // The spoiled entry goes by interval, so its `Time` is not needed and junk in it does no
        // harm.
        QTest::newRow("a column the entry does not use")
            << "sync_times"
            << "Time" << QVariant(QStringLiteral("junk")) << false;
        // The entry is of type 2 and looks at `LastDo`; the column for loads is not read for it.
        QTest::newRow("a last-done time of another kind")
            << "bases"
            << "LastDoRead" << QVariant(QStringLiteral("junk")) << false;
        // Digits with spaces around them are still taken as the number 5.
        QTest::newRow("a number written as text") << "sync_times"
                                                  << "Interval" << QVariant(QStringLiteral(" 5 ")) << false;
    }

    // A value that cannot be read ends the tick at its row: the bases before it started, the rest
    // waits for the next tick.
    void rowThatCannotBeRead()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, fails);
        ScheduleFixture fixture;
        TestClock clock(QDateTime(kWednesday, QTime(12, 0)));
        clock.setFrozen(true);
        // Switches the window on with the default limits of 00:00 to 23:59:59, so that
        // `TimeBorderTo` is really read while 12:00 still lies inside.
        const QVariantMap window { { QStringLiteral("TimeBorder"), QStringLiteral("y") } };
        // The bases are inserted in the order В, Б, А, the reverse of their names, so a tick that
        // went by id would start the wrong one first.
        const qint32 c = ScheduleFixture::addBase(QStringLiteral("В"));
        const qint32 cEntry = ScheduleFixture::addEntry(c, window);
        const qint32 b = ScheduleFixture::addBase(QStringLiteral("Б"));
        const qint32 bEntry = ScheduleFixture::addEntry(b, window);
        const qint32 a = ScheduleFixture::addBase(QStringLiteral("А"));
        const qint32 aEntry = ScheduleFixture::addEntry(a, window);
        // Spoils the middle base or its entry, which leaves one healthy base on either side. The
        // first arg() call fills %1 to %3, the second fills %4 with the id.
        Database::run(QStringLiteral("UPDATE `%1` SET `%2`=:v WHERE `%3`=%4")
                          .arg(table, column,
                              table == QLatin1String("bases") ? QStringLiteral("ID") : QStringLiteral("id"))
                          .arg(table == QLatin1String("bases") ? b : bEntry),
            { { QStringLiteral("v"), value } });

        RecordingJobHost host;
        QString error;
        try {
            ScheduleTick(host).run();
        } catch (const Failure& failure) {
            error = failure.text();
        }
        const QString first = QStringLiteral("12:00:00 loadunload %1 0 %2").arg(a).arg(aEntry);
        if (fails) {
            // The message has to lead the user to the spot: it names the value, the column and the
            // base.
            QVERIFY2(error.contains(value.toString()) && error.contains(column) && error.contains(u'Б'),
                qPrintable(error));
            // А started before the error and В did not start after it.
            QCOMPARE(host.calls, QStringList { first });
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(host.calls.size(), 3);
            QCOMPARE(host.calls.last(), QStringLiteral("12:00:00 loadunload %1 0 %2").arg(c).arg(cEntry));
        }
    }

    // A job started by this tick writes before a later row is marked done: the tick's own writes must
    // not meet the snapshot of its read.
    void jobsWriteWhileTheTickRuns()
    {
        ScheduleFixture fixture;
        TestClock clock(QDateTime(kWednesday, QTime(0, 0)));
        clock.setFrozen(true);
        const qint32 a = ScheduleFixture::addBase(QStringLiteral("А"));
        const qint32 aEntry = ScheduleFixture::addEntry(a, { { QStringLiteral("Type"), 0 } });
        const qint32 b = ScheduleFixture::addBase(QStringLiteral("Б"));
        // Both of its attempts are used, so this tick has to mark it done, which is a write by the
        // tick itself, right after the job of the first base has written.
        const qint32 bEntry = ScheduleFixture::addEntry(b,
            { { QStringLiteral("Type"), 1 }, { QStringLiteral("try_count"), 2 },
                { QStringLiteral("try_used"), 2 } });
        RecordingJobHost host;
        // Runs inside the start of the first entry, while the tick is still under way. The write
        // goes through another thread's connection and is complete before the start is recorded.
        host.onStart = [aEntry] {
            QThread* job = QThread::create([aEntry] {
                Database::run(
                    QStringLiteral("UPDATE `sync_times` SET `try_used`=1 WHERE `id`=%1").arg(aEntry));
                Database::closeConnection();
            });
            job->start();
            job->wait();
            delete job;
        };
        ScheduleTick(host).run();
        // The second base has no line: it was marked, not started. The two checks below look for
        // that mark and for the counter put back to 0.
        QCOMPARE(host.calls, QStringList { QStringLiteral("00:00:00 load %1 %2").arg(a).arg(aEntry) });
        QVERIFY(DbValue::toDateTime(
            ScheduleFixture::value(QStringLiteral("SELECT `LastDoWrite` FROM `bases` WHERE `ID`=%1").arg(b)))
                    .isValid());
        QCOMPARE(ScheduleFixture::value(
                     QStringLiteral("SELECT `try_used` FROM `sync_times` WHERE `id`=%1").arg(bEntry))
                     .toInt(),
            0);
    }

    void storedForms_data()
    {
        QTest::addColumn<QString>("lastDoRead");
        QTest::addColumn<QString>("expected");
        QTest::newRow("after the due moment") << "2024-03-06 10:00:05.000"
                                              << "skip";
        QTest::newRow("with T, no milliseconds") << "2024-03-06T10:00:05"
                                                 << "skip";
        // One millisecond short of the due moment of 10:00:00.000, so the entry still has to run.
        QTest::newRow("a millisecond before") << "2024-03-06 09:59:59.999"
                                              << "start";
        QTest::newRow("minutes only, at the due moment") << "2024-03-06 10:00"
                                                         << "skip";
        // A bare date counts as its midnight, which lies before 10:00, so the entry is due.
        QTest::newRow("date only") << "2024-03-06"
                                   << "start";
        QTest::newRow("yesterday") << "2024-03-05 23:00:00.000"
                                   << "start";
        QTest::newRow("empty") << ""
                               << "start";
        // A date that does not exist ends the tick with an error and is not treated as never done,
        // which would start the job.
        QTest::newRow("no such day") << "2024-02-30 10:00:00.000"
                                     << "error";
        QTest::newRow("hour 24") << "2024-03-06 24:00:00.000"
                                 << "error";
        QTest::newRow("a form of the settings file") << "06.03.2024 10:00:05"
                                                     << "error";
    }

    // Last-done times in every form the stored values may take, at 11:00 for a 10:00 entry.
    void storedForms()
    {
        QFETCH(QString, lastDoRead);
        QFETCH(QString, expected);
        ScheduleFixture fixture;
        TestClock clock(QDateTime(kWednesday, QTime(11, 0)));
        clock.setFrozen(true);
        // The text goes in as a QString, which the fixture stores unchanged; a QDateTime would be
        // brought into the usual form and the test would lose its point.
        const qint32 base = ScheduleFixture::addBase(
            QStringLiteral("База"), true, { { QStringLiteral("LastDoRead"), lastDoRead } });
        ScheduleFixture::addEntry(base, daily(7, QTime(10, 0), 0));
        RecordingJobHost host;
        QString outcome;
        try {
            ScheduleTick(host).run();
            // Both results come from a tick that ended normally; whether a line was recorded tells
            // them apart.
            outcome = host.calls.isEmpty() ? QStringLiteral("skip") : QStringLiteral("start");
        } catch (const Failure&) {
            outcome = QStringLiteral("error");
        }
        QCOMPARE(outcome, expected);
    }

    void failingStartEndsTheTick()
    {
        ScheduleFixture fixture;
        TestClock clock;
        clock.setFrozen(true);
        // Both entries have an interval, no window and no last-done time, so they are due whatever
        // time the clock shows.
        ScheduleFixture::addEntry(ScheduleFixture::addBase(QStringLiteral("А")));
        ScheduleFixture::addEntry(ScheduleFixture::addBase(QStringLiteral("Б")));
        RecordingJobHost host;
        host.onStart = [] { throw Failure(QStringLiteral("Программа завершается")); };
        QVERIFY_THROWS_EXCEPTION(Failure, ScheduleTick(host).run());
        // The exception came out of the hook before anything was recorded, and it reached the
        // caller of run() instead of being swallowed.
        QVERIFY(host.calls.isEmpty());
        host.onStart = {};
        // With the hook gone both bases start, so the failed tick had not marked either of them as
        // done.
        ScheduleTick(host).run();
        QCOMPARE(host.calls.size(), 2);
    }

    void engineErrorEndsTheTick()
    {
        ScheduleFixture fixture;
        TestClock clock;
        // The database stays open but the table of entries is gone, so the read itself fails in
        // the engine.
        Database::run(QStringLiteral("DROP TABLE `sync_times`"));
        RecordingJobHost host;
        try {
            ScheduleTick(host).run();
            QFAIL("no error");
        } catch (const Failure& failure) {
            // The text has to name the missing table, so the cause reported by the engine is not
            // lost on the way.
            QVERIFY2(failure.text().contains(QStringLiteral("sync_times")), qPrintable(failure.text()));
        }
    }

    void readElsewhereDecidesOnlyOnACurrentDatabase_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("reads");
        // The last column counts the calls of the wait function, one for each read made away from
        // the main thread.
        QTest::newRow("nothing changes") << QStringLiteral("none") << true << 1;
        // The job of the entry ended between the read and the decision: the read said due.
        QTest::newRow("a job records its load") << QStringLiteral("job") << false << 2;
        QTest::newRow("the window writes") << QStringLiteral("window") << false << 2;
        // Every read is overtaken: the last one is made on the main thread.
        QTest::newRow("changes all the time")
            << QStringLiteral("always") << true << ScheduleReader::kAttempts;
        QTest::newRow("the program ends meanwhile") << QStringLiteral("end") << false << 1;
    }

    void readElsewhereDecidesOnlyOnACurrentDatabase()
    {
        QFETCH(QString, change);
        QFETCH(bool, started);
        QFETCH(int, reads);
        ScheduleFixture fixture;
        TestClock clock(QDateTime(kWednesday, QTime(12, 0)));
        clock.setFrozen(true);
        // Last loaded the day before at 10:00, so at 12:00 the daily 10:00 entry is due unless
        // somebody writes a newer time.
        const qint32 base = ScheduleFixture::addBase(QStringLiteral("База"), true,
            { { QStringLiteral("LastDoRead"), QDateTime(kWednesday.addDays(-1), QTime(10, 0)) } });
        const qint32 entry = ScheduleFixture::addEntry(base, daily(7, QTime(10, 0), 0));
        const qint32 other = ScheduleFixture::addBase(QStringLiteral("Другая"), false);
        // Sets the last load to 12:00, after the due moment. Once this is in the database the
        // entry must not start, whatever an earlier read said.
        const QString markLoaded
            = QStringLiteral("UPDATE `bases` SET `LastDoRead`=:t WHERE `ID`=") + id(base);
        const QVariantMap now { { QStringLiteral("t"), DbValue::dateTime(clock.now()) } };
        RecordingJobHost host;
        ScheduleTick tick(host);
        ScheduleReader reader;
        bool windowWentOn = false;
        // A zero timer fires just when the event loop of this thread runs, so the flag shows that
        // the window stays alive while the read is going on.
        QTimer::singleShot(0, [&windowWentOn] { windowWentOn = true; });
        int waits = 0;
        reader.tick(tick, [&] {
            ++waits;
            // Writes during the first wait and not later, so the second read finds the database at
            // rest and its result can be used.
            if (change == QStringLiteral("job") && waits == 1)
                writeElsewhere(markLoaded, now);
            if (change == QStringLiteral("window") && waits == 1)
                Database::run(markLoaded, now);
            // The path contains the wait number, so each write really changes something and
            // overtakes the read. It touches a base with automatic exchange off, so the due entry
            // stays due and must start in the end.
            if (change == QStringLiteral("always"))
                writeElsewhere(QStringLiteral("UPDATE `bases` SET `OneSPath`=:p WHERE `ID`=") + id(other),
                    { { QStringLiteral("p"), QStringLiteral("/srv/%1").arg(waits) } });
            // True tells the reader that the program is ending; it then gives up without starting
            // anything.
            return change == QStringLiteral("end");
        });
        QCOMPARE(waits, reads);
        QVERIFY(windowWentOn);
        QCOMPARE(host.calls,
            started ? QStringList { QStringLiteral("12:00:00 load ") + id(base) + u' ' + id(entry) }
                    : QStringList {});

        // The next tick over an unchanged database decides on the rows kept, with no read at all.
        host.calls.clear();
        // An ended tick made no decision, so there is nothing to check about a second one.
        if (change == QStringLiteral("end"))
            return;
        waits = 0;
        // The comma expression counts the wait and then returns false, which means carry on.
        reader.tick(tick, [&] { return ++waits, false; });
        QCOMPARE(waits, 0);
        // The host leaves no last-done time behind, so an entry that started before is still due
        // and starts again; one that was marked as loaded stays quiet.
        QCOMPARE(host.calls,
            started ? QStringList { QStringLiteral("12:00:00 load ") + id(base) + u' ' + id(entry) }
                    : QStringList {});
    }

    // The column name is checked before any statement runs: a text that is not a last-done column
    // gives a Failure, and the unchanged `Name` shows that nothing was written. No clock is set up
    // because the time is passed in.
    void markDoneTakesOnlyLastDoneColumns()
    {
        ScheduleFixture fixture;
        const qint32 base = ScheduleFixture::addBase(QStringLiteral("База"));
        const QDateTime now(kWednesday, QTime(9, 30));
        QVERIFY_THROWS_EXCEPTION(
            Failure, ScheduleTick::markScheduleDone(base, 1, QStringLiteral("Name`=''--"), now));
        QCOMPARE(ScheduleFixture::value(QStringLiteral("SELECT `Name` FROM `bases`")).toString(),
            QStringLiteral("База"));
    }
};

// No GUI is needed, but the application object is: the timer and the waiting of the reader test
// depend on the event loop of the main thread.
QTEST_GUILESS_MAIN(TestScheduleTick)
#include "TestScheduleTick.moc"
