/*
 * Tests when an automatic archive starts. A table first puts settings and moments to
 * ArcScheduleDecision::isDue(); then ScheduleTick runs against a hand-moved clock and a recording
 * host. The host closes the circle: the moment it is told becomes lastArc, the next tick reads it
 * back through arcOptions(), and this keeps a day from getting a second archive. The tick test is
 * one long sequence, in which later parts inherit the clock and lastArc of earlier ones.
 */
#include "jobs/ArcScheduleDecision.h"
#include "jobs/ScheduleTick.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/support/NullJobHost.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Weekdays count from 0 for Monday to 6 for Sunday, and 7 means every day. Without lastArc nothing
// has been archived yet. The monthly values are a trap: day 5 at 00:00 is due on 2024-03-05, the
// date of many rows, so reading the wrong mode would turn "other weekday" into true.
ArcOptions byWeekday(int dayType, const QTime& time, const QDateTime& lastArc = {})
{
    ArcOptions o;
    o.dbAuto = true;
    o.byDay = true;
    o.dayType = dayType;
    o.dayTime = time;
    // The other mode's values must not count.
    o.monthDay = 5;
    o.monthTime = QTime(0, 0);
    o.lastArc = lastArc;
    return o;
}

// The trap here is "every day at 00:00", which would make a wrong day such as that of "other day
// of the month" due.
ArcOptions byMonth(int day, const QTime& time, const QDateTime& lastArc = {})
{
    ArcOptions o;
    o.dbAuto = true;
    o.byDay = false;
    o.monthDay = day;
    o.monthTime = time;
    o.dayType = 7;
    o.dayTime = QTime(0, 0);
    o.lastArc = lastArc;
    return o;
}

QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

/// Records the archive starts and the LastArc the window is told, and answers with the settings a
/// window would hold afterwards.
class ArchiveRecordingHost final : public NullJobHost
{
public:
    void startArchive() override { starts.append(Clock::instance().now()); }
    ArcOptions arcOptions() const override { return settings; }
    // Without storing the moment, each later tick of the day would find the archive still due.
    void automaticArchiveStarted(const QDateTime& moment) override
    {
        settings.lastArc = moment;
        told.append(moment);
    }

    ArcOptions settings;
    QList<QDateTime> starts;
    QList<QDateTime> told;
};

} // namespace

class TestArcSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isDue_data()
    {
        QTest::addColumn<ArcOptions>("options");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("due");
        // 2024-03-05 is a Tuesday (1).
        const QDateTime tuesday10 = at(2024, 3, 5, 10, 0);
        QTest::newRow("weekday at its time") << byWeekday(1, QTime(10, 0)) << tuesday10 << true;
        QTest::newRow("weekday before its time")
            << byWeekday(1, QTime(10, 0)) << at(2024, 3, 5, 9, 59, 59) << false;
        // Once the time has passed, the archive stays due until the day ends, so a late start of
        // the program still catches up.
        QTest::newRow("weekday late, not done today")
            << byWeekday(1, QTime(10, 0), at(2024, 3, 4, 10, 0)) << at(2024, 3, 5, 23, 59, 59) << true;
        QTest::newRow("other weekday") << byWeekday(2, QTime(10, 0)) << tuesday10 << false;
        QTest::newRow("Monday on a Monday") << byWeekday(0, QTime(0, 0)) << at(2024, 3, 4, 0, 0) << true;
        QTest::newRow("Sunday on a Sunday") << byWeekday(6, QTime(3, 0)) << at(2024, 3, 10, 3, 0) << true;
        QTest::newRow("Sunday on a Monday") << byWeekday(6, QTime(3, 0)) << at(2024, 3, 11, 3, 0) << false;
        QTest::newRow("every day") << byWeekday(7, QTime(22, 30)) << at(2024, 3, 9, 22, 30) << true;
        // An archive counts as done when lastArc is not before today's due time: 10:00:05 is past
        // 10:00:00.
        QTest::newRow("done today after the due time")
            << byWeekday(7, QTime(10, 0), at(2024, 3, 5, 10, 0, 5)) << at(2024, 3, 5, 15, 0) << false;
        // Equality counts as done too. A tick exactly at the due second stores that very moment,
        // and the next one must stay quiet.
        QTest::newRow("done at the due second")
            << byWeekday(7, QTime(10, 0), tuesday10) << at(2024, 3, 5, 10, 0, 30) << false;
        // A manual archive does not count, but a LastArc before today's due time does not stop it.
        QTest::newRow("done today before the due time")
            << byWeekday(7, QTime(10, 0), at(2024, 3, 5, 9, 0)) << tuesday10 << true;
        // Every day at 00:00 would be due at any moment, so only dbAuto can make this false.
        QTest::newRow("switched off") << [] {
            ArcOptions o = byWeekday(7, QTime(0, 0));
            o.dbAuto = false;
            return o;
        }() << tuesday10 << false;
        QTest::newRow("day of the month") << byMonth(5, QTime(10, 0)) << tuesday10 << true;
        QTest::newRow("other day of the month") << byMonth(6, QTime(10, 0)) << tuesday10 << false;
        QTest::newRow("day of the month done")
            << byMonth(5, QTime(10, 0), at(2024, 3, 5, 10, 0, 1)) << at(2024, 3, 5, 20, 0) << false;
        // The date of lastArc counts, not just its time of day: 5 February is before the due
        // moment of 5 March.
        QTest::newRow("done last month")
            << byMonth(5, QTime(10, 0), at(2024, 2, 5, 10, 0, 1)) << tuesday10 << true;
        // A day that a month lacks is skipped. The rows below show that it moves neither to the
        // last day of the month nor to the first of the next.
        QTest::newRow("31st in a month of 31") << byMonth(31, QTime(0, 0)) << at(2024, 3, 31, 0, 0) << true;
        QTest::newRow("31st in a month of 30 is not the 1st")
            << byMonth(31, QTime(0, 0)) << at(2024, 5, 1, 0, 0) << false;
        QTest::newRow("31st in a month of 30")
            << byMonth(31, QTime(0, 0)) << at(2024, 4, 30, 23, 59, 59) << false;
        QTest::newRow("29th in a February of 28")
            << byMonth(29, QTime(0, 0)) << at(2023, 2, 28, 23, 0) << false;
        QTest::newRow("29th in a leap February") << byMonth(29, QTime(0, 0)) << at(2024, 2, 29, 0, 0) << true;
    }

    void isDue()
    {
        QFETCH(ArcOptions, options);
        QFETCH(QDateTime, now);
        QFETCH(bool, due);
        QCOMPARE(ArcScheduleDecision::isDue(options, now), due);
    }

    void tickStartsOncePerDueDay()
    {
        TempProgramFolder folder;
        QVERIFY(SettingsDatabase::open(Database::path()));
        TestClock clock(at(2024, 4, 29, 23, 59, 50));
        clock.setFrozen(true);
        ArchiveRecordingHost host;
        host.settings = byMonth(30, QTime(0, 0, 10));
        ScheduleTick tick(host);

        // Every 10 s around midnight before the 30th, then at times later that day and on the next
        // days: due once, on the 30th at 00:00:10.
        const QDateTime due = at(2024, 4, 30, 0, 0, 10);
        // The runs fall on 23:59:50, 00:00:00 and then 00:00:10, the due second itself. From there
        // on lastArc equals the due time and holds back the rest.
        while (clock.now() < at(2024, 4, 30, 0, 15)) {
            tick.run();
            clock.advance(10000);
        }
        for (const QDateTime& later : { at(2024, 4, 30, 12, 0), at(2024, 4, 30, 23, 59, 59),
                 at(2024, 5, 1, 0, 0, 10), at(2024, 5, 2, 12, 0) }) {
            clock.setNow(later);
            tick.run();
        }
        // Both lists are compared, since the start and the message about it must come once each
        // and carry the same moment.
        QCOMPARE(host.starts, QList<QDateTime> { due });
        QCOMPARE(host.told, QList<QDateTime> { due });

        // The 31st of a month of 30 never comes; in the next month of 31 it does.
        host.starts.clear();
        host.settings.monthDay = 31;
        clock.setNow(at(2024, 4, 30, 23, 0));
        // 120 runs a minute apart go from 23:00 on 30 April to 00:59 on 1 May, across the end of
        // the month.
        for (int minute = 0; minute < 120; ++minute) {
            tick.run();
            clock.advance(60000);
        }
        QVERIFY(host.starts.isEmpty());
        // The due time is still 00:00:10, so this tick comes 50 seconds late; the real moment is
        // recorded, not the planned one. The second run finds the archive done.
        clock.setNow(at(2024, 5, 31, 0, 1));
        tick.run();
        tick.run();
        QCOMPARE(host.starts, QList<QDateTime> { at(2024, 5, 31, 0, 1) });

        // Weekday mode: Friday 31 May is a Friday (4); a Thursday setting waits for the next week.
        host.starts.clear();
        host.settings.byDay = true;
        host.settings.dayType = 3;
        host.settings.dayTime = QTime(8, 0);
        // The clock still stands on Friday 31 May, so nothing may start for dayType 3, a Thursday.
        // The next one is 6 June, where the first of two runs starts the archive.
        tick.run();
        clock.setNow(at(2024, 6, 6, 8, 0));
        tick.run();
        tick.run();
        QCOMPARE(host.starts, QList<QDateTime> { at(2024, 6, 6, 8, 0) });
        // Closed by hand while the temporary folder still exists; the local objects are destroyed
        // only after this line.
        Database::closeConnection();
    }
};

QTEST_GUILESS_MAIN(TestArcSchedule)
#include "TestArcSchedule.moc"
