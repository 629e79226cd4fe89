/*
 * Checks the pure decision about one schedule entry: given the entry, its last-done time and the
 * current time, it is skipped, started or marked done. Small builders make the entries,
 * decide_data() pairs them with times, and decide() compares the result; no database or clock
 * takes part. The remaining tests pin down the helpers beneath the decision: wall-clock
 * milliseconds, the column for an entry type and the numbering of weekdays.
 */
#include "jobs/ScheduleDecision.h"

#include <QTest>

using Action = ScheduleDecision::Action;
// QFETCH and addColumn pass values through QVariant, which needs both of these types to be
// declared as metatypes.
Q_DECLARE_METATYPE(ScheduleDecision::Action)
Q_DECLARE_METATYPE(ScheduleEntry)

namespace {

// 2024-03-06 is a Wednesday (weekday number 2).
QDateTime wed(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 3, 6), QTime(h, m, s, ms));
}

// Days 0 to 6 are Monday to Sunday and 7 is every day; these entries are due at a time of day, not
// by interval.
ScheduleEntry daily(int day, QTime time, int type = 0)
{
    ScheduleEntry e;
    e.day = day;
    e.time = time;
    e.type = type;
    return e;
}

// Day 8 selects the interval kind. The border "n" switches the window off, so `from` and `to`
// matter just for "y".
ScheduleEntry every(int minutes, const QString& border = QStringLiteral("n"), QTime from = QTime(0, 0),
    QTime to = QTime(23, 59, 59))
{
    ScheduleEntry e;
    e.day = 8;
    e.interval = minutes;
    e.timeBorder = border;
    e.timeBorderFrom = from;
    e.timeBorderTo = to;
    return e;
}

// Takes the entry by value, so a shared one such as wed10 keeps its own counters.
ScheduleEntry tries(ScheduleEntry e, int count, int used)
{
    e.tryCount = count;
    e.tryUsed = used;
    return e;
}

} // namespace

class TestScheduleDecision : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decide_data()
    {
        QTest::addColumn<ScheduleEntry>("entry");
        QTest::addColumn<QDateTime>("last");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<Action>("expected");

        const ScheduleEntry wed10 = daily(2, QTime(10, 0));
        QTest::newRow("weekday: before its time") << wed10 << QDateTime() << wed(9, 59, 59) << Action::Skip;
        QTest::newRow("weekday: first tick at its time") << wed10 << wed(8, 0) << wed(10, 0) << Action::Start;
        QTest::newRow("weekday: manual load at 08:00 does not prevent it")
            << wed10 << wed(8, 0) << wed(10, 0, 5) << Action::Start;
        // A last run at or after today's due moment, 10:00, means done; the time between that run
        // and now plays no part for this kind.
        QTest::newRow("weekday: done today already") << wed10 << wed(10, 0, 20) << wed(11, 0) << Action::Skip;
        QTest::newRow("weekday: manual load at 10:05 after the run changes nothing")
            << wed10 << wed(10, 5) << wed(10, 6) << Action::Skip;
        QTest::newRow("weekday: last exactly at the due moment")
            << wed10 << wed(10, 0) << wed(12, 0) << Action::Skip;
        QTest::newRow("weekday: started late, runs at the first tick")
            << wed10 << wed(8, 0).addDays(-1) << wed(23, 30) << Action::Start;
        QTest::newRow("weekday: other day")
            << daily(3, QTime(10, 0)) << QDateTime() << wed(12, 0) << Action::Skip;
        // Four days after Wednesday 6 March is Sunday the 10th, weekday 6; two days before it, as
        // used below, is Monday the 4th, weekday 0.
        QTest::newRow("weekday: Sunday entry on a Sunday")
            << daily(6, QTime(10, 0)) << QDateTime() << wed(10, 0).addDays(4) << Action::Start;
        QTest::newRow("weekday: Monday entry on a Sunday")
            << daily(0, QTime(10, 0)) << QDateTime() << wed(10, 0).addDays(4) << Action::Skip;
        QTest::newRow("weekday: Monday entry on a Monday")
            << daily(0, QTime(10, 0)) << QDateTime() << wed(10, 0).addDays(-2) << Action::Start;
        QTest::newRow("daily: NULL last-done")
            << daily(7, QTime(0, 0)) << QDateTime() << wed(0, 0, 0) << Action::Start;
        QTest::newRow("daily: just after midnight, done yesterday evening")
            << daily(7, QTime(0, 0)) << wed(23, 59).addDays(-1) << wed(0, 0, 10) << Action::Start;
        // The last run was at 23:59:30 the day before, but today's due moment, 23:59, is still a
        // minute away at 23:58.
        QTest::newRow("daily: 23:59 entry before midnight")
            << daily(7, QTime(23, 59)) << wed(23, 59, 30).addDays(-1) << wed(23, 58) << Action::Skip;
        // The run at 10:00:30 lies before 15:00, so it does not use up the later entry although
        // both look at the same column.
        QTest::newRow("two entries share the last-done: 15:00 after the 10:00 run")
            << daily(7, QTime(15, 0)) << wed(10, 0, 30) << wed(15, 0, 5) << Action::Start;

        QTest::newRow("interval: exactly 10 minutes")
            << every(10) << wed(10, 0) << wed(10, 10) << Action::Skip;
        QTest::newRow("interval: one tick later")
            << every(10) << wed(10, 0) << wed(10, 10, 10) << Action::Start;
        QTest::newRow("interval: NULL last-done")
            << every(10) << QDateTime() << wed(0, 0, 1) << Action::Start;
        // From 23:55:00 to 00:05:01 is 10 minutes and 1 second, counted straight across the date
        // change.
        QTest::newRow("interval: over midnight")
            << every(10) << wed(23, 55).addDays(-1) << wed(0, 5, 1) << Action::Start;
        // With an interval of 1 minute and a last run at 08:00 the interval has passed in all four
        // rows, so the window alone decides. Both of its ends belong to it.
        const ScheduleEntry window = every(1, QStringLiteral("y"), QTime(9, 0), QTime(18, 0));
        QTest::newRow("window: 18:00:00 inside") << window << wed(8, 0) << wed(18, 0, 0) << Action::Start;
        QTest::newRow("window: 18:00:01 outside") << window << wed(8, 0) << wed(18, 0, 1) << Action::Skip;
        QTest::newRow("window: 09:00:00 inside") << window << wed(8, 0) << wed(9, 0, 0) << Action::Start;
        QTest::newRow("window: 08:59:59 outside") << window << wed(8, 0) << wed(8, 59, 59) << Action::Skip;
        // A border that is neither "n" nor "y" in lower case keeps an interval entry from
        // starting, even one that was never done.
        QTest::newRow("border NULL never runs")
            << every(1, QString()) << QDateTime() << wed(12, 0) << Action::Skip;
        QTest::newRow("border Y never runs")
            << every(1, QStringLiteral("Y")) << QDateTime() << wed(12, 0) << Action::Skip;

        QTest::newRow("attempts left") << tries(every(1), 3, 2) << QDateTime() << wed(12, 0) << Action::Start;
        // Three attempts used out of three is already the limit, so the entry is closed instead of
        // started a fourth time.
        QTest::newRow("attempts used up: marked done")
            << tries(every(1), 3, 3) << QDateTime() << wed(12, 0) << Action::MarkDone;
        // A count of 0 means no limit, however high the used counter has grown.
        QTest::newRow("no limit") << tries(every(1), 0, 500) << QDateTime() << wed(12, 0) << Action::Start;
        QTest::newRow("negative count: skipped for good")
            << tries(every(1), -1, 0) << QDateTime() << wed(12, 0) << Action::Skip;
        // The counters are just as used up as above, but the run at 10:01 already covers the 10:00
        // due moment, so the answer is Skip and not MarkDone.
        QTest::newRow("attempts are not looked at before it is due")
            << tries(wed10, 3, 3) << wed(10, 1) << wed(11, 0) << Action::Skip;
    }

    void decide()
    {
        QFETCH(ScheduleEntry, entry);
        QFETCH(QDateTime, last);
        QFETCH(QDateTime, now);
        QFETCH(Action, expected);
        QCOMPARE(ScheduleDecision::decide(entry, last, now), expected);
    }

    // Stored times carry no offset: they count as the wall clock shows them.
    void wallClockMilliseconds()
    {
        QCOMPARE(ScheduleDecision::wallClock(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0);
        // One day and six hours after the zero point: 30 hours, or 108000000 ms.
        QCOMPARE(ScheduleDecision::wallClock(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), 30 * 3600 * 1000);
        // An invalid time equals the zero point, which is why an entry that was never done looks
        // long overdue.
        QCOMPARE(ScheduleDecision::wallClock(QDateTime()), 0);
        QCOMPARE(ScheduleDecision::wallClock(wed(10, 0, 5)) - ScheduleDecision::wallClock(wed(0, 0)),
            qint64(36005000));
    }

    void lastDoneColumnByType()
    {
        QCOMPARE(ScheduleDecision::lastDoneColumn(0), QStringLiteral("LastDoRead"));
        QCOMPARE(ScheduleDecision::lastDoneColumn(1), QStringLiteral("LastDoWrite"));
        QCOMPARE(ScheduleDecision::lastDoneColumn(2), QStringLiteral("LastDo"));
        // A type outside 0 to 2 falls back to the column of the combined exchange.
        QCOMPARE(ScheduleDecision::lastDoneColumn(5), QStringLiteral("LastDo"));
    }

    void weekdayNumbersStartOnMonday()
    {
        // Qt's own dayOfWeek() runs from 1 for Monday to 7 for Sunday; the schedule counts from 0
        // to 6.
        QCOMPARE(ScheduleDecision::weekdayNumber(QDate(2024, 3, 4)), 0);
        QCOMPARE(ScheduleDecision::weekdayNumber(QDate(2024, 3, 6)), 2);
        QCOMPARE(ScheduleDecision::weekdayNumber(QDate(2024, 3, 10)), 6);
    }
};

QTEST_GUILESS_MAIN(TestScheduleDecision)
#include "TestScheduleDecision.moc"
