/*
 * Checks when the group actions of `gd` start, on three levels. The isDue rows ask the decision
 * alone, given the moment of the last run and the current one. The day-long test and the error
 * test put rows into a database with addGroup(), run ScheduleTick under a frozen clock and compare
 * what RecordingJobHost wrote down. The last test uses TestJobHost with the real executor instead,
 * so `LastDo` is written by the run itself. The tests move the clock on with advance(), which
 * makes the expected times exact to the second.
 */
#include "groups/GDThread.h"
#include "jobs/GroupActionDecision.h"
#include "jobs/ScheduleDecision.h"
#include "jobs/ScheduleTick.h"
#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/scheduler/RecordingJobHost.h"
#include "tests/scheduler/ScheduleFixture.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestJobHost.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using Outcome = RecordingJobHost::Outcome;
// Lets the type travel in a QVariant, which the data column of isDue_data() needs.
Q_DECLARE_METATYPE(GroupActionTime)

namespace {

// 2024-03-06 is a Wednesday (weekday number 2).
QDateTime wed(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 3, 6), QTime(h, m, s, ms));
}

GroupActionTime at(int type, QTime time)
{
    GroupActionTime row;
    row.type = type;
    row.time = time;
    return row;
}

// Type 8 is the kind whose interval counts; `time` stays unset because the period rows do not
// depend on it.
GroupActionTime every(int minutes)
{
    GroupActionTime row;
    row.type = 8;
    row.interval = minutes;
    return row;
}

// A group action with "Запускать по расписанию" as given.
qint32 addGroup(
    const QString& name, bool autoStart, int type, QTime time, int interval, const QVariant& lastDo)
{
    // `Start` and `LastDo` are bound to the same value, so a test can tell from either column
    // whether a run has touched the row.
    Database::run(u"INSERT INTO `gd` (`name`, `Auto`, `Type`, `Time`, `Interval`, `Period1`, `Period2`, "
                  "`Start`, `LastDo`) VALUES (:n, :a, :t, :tm, :i, 60, 10, :ld, :ld)"_s,
        { { u"n"_s, name }, { u"a"_s, DbValue::yes(autoStart) }, { u"t"_s, type },
            { u"tm"_s, DbValue::timeOfDay(time) }, { u"i"_s, interval }, { u"ld"_s, lastDo } });
    return ScheduleFixture::value(u"SELECT MAX(`id`) FROM `gd`"_s).toInt();
}

QString stored(const QDateTime& value)
{
    return DbValue::dateTime(value);
}

} // namespace

class TestGroupActionSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The weekday rows compare the last run with today's due moment, not with today's date: a run
    // at 08:00 lies before 10:00 and does not count, while one at exactly 10:00 does.
    void isDue_data()
    {
        QTest::addColumn<GroupActionTime>("row");
        QTest::addColumn<QDateTime>("lastDo");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("due");

        const GroupActionTime wed10 = at(2, QTime(10, 0));
        QTest::newRow("weekday: before its time") << wed10 << QDateTime() << wed(9, 59, 59, 999) << false;
        QTest::newRow("weekday: at its time, never done") << wed10 << QDateTime() << wed(10, 0) << true;
        QTest::newRow("weekday: done yesterday") << wed10 << wed(10, 0).addDays(-1) << wed(15, 0) << true;
        QTest::newRow("weekday: done by hand this morning") << wed10 << wed(8, 0) << wed(10, 0, 10) << true;
        QTest::newRow("weekday: done at its time") << wed10 << wed(10, 0) << wed(10, 0, 10) << false;
        QTest::newRow("weekday: done after its time") << wed10 << wed(10, 30) << wed(23, 59) << false;
        // Type 3 is Thursday, so the row is not due on this Wednesday although 11:00 is past its
        // time.
        QTest::newRow("another weekday") << at(3, QTime(10, 0)) << QDateTime() << wed(11, 0) << false;
        QTest::newRow("every day") << at(7, QTime(0, 0)) << wed(23, 59).addDays(-1) << wed(0, 0) << true;
        QTest::newRow("a type past 8 counts as every day")
            << at(9, QTime(6, 0)) << QDateTime() << wed(6, 0) << true;
        // The comparison is strict: 10 minutes to the millisecond is not enough, and 10 minutes
        // plus 1 ms in the next row is.
        QTest::newRow("period: exactly the interval") << every(10) << wed(9, 50) << wed(10, 0) << false;
        QTest::newRow("period: just past it") << every(10) << wed(9, 50) << wed(10, 0, 0, 1) << true;
        // An invalid last time counts as 1899-12-30 on the wall clock, so even 10000 minutes have
        // long passed.
        QTest::newRow("period: never done") << every(10000) << QDateTime() << wed(10, 0) << true;
        QTest::newRow("period: no window at night") << every(3) << wed(1, 0) << wed(3, 0) << true;
    }

    void isDue()
    {
        QFETCH(GroupActionTime, row);
        QFETCH(QDateTime, lastDo);
        QFETCH(QDateTime, now);
        QFETCH(bool, due);
        // Both times go through wallClock(), since isDue() compares plain milliseconds; an invalid
        // QDateTime becomes 0 there.
        QCOMPARE(GroupActionDecision::isDue(
                     row, ScheduleDecision::wallClock(lastDo), ScheduleDecision::wallClock(now)),
            due);
    }

    void aDayOfGroupActions_data()
    {
        QTest::addColumn<bool>("longLived");
        QTest::newRow("a fresh tick each time") << false;
        QTest::newRow("one tick for the whole day") << true;
    }

    // A Wednesday of ticks every 10 s with group actions that complete at once: each due one starts
    // once per due run, in name order; one with "Запускать по расписанию" off never, nor one of
    // another weekday.
    void aDayOfGroupActions()
    {
        QFETCH(bool, longLived);
        ScheduleFixture fixture;
        TestClock clock(wed(0, 0));
        clock.setFrozen(true);
        const QString yesterday = stored(wed(12, 0).addDays(-1));
        const qint32 night = addGroup(u"Ночь"_s, true, 7, QTime(1, 0), 10, yesterday);
        // Due at the same 01:00 as the one above but inserted after it; it still has to start
        // first, because В sorts before Н.
        const qint32 evening = addGroup(u"Вечер"_s, true, 2, QTime(1, 0), 10, yesterday);
        // 300 minutes from 00:00:00 are reached exactly at 05:00:00, which is not yet more than
        // the interval, so the start comes at 05:00:10. Each run therefore drifts by one tick:
        // 10:00:20, 15:00:30, 20:00:40.
        const qint32 often = addGroup(u"Каждые 5 часов"_s, true, 8, QTime(0, 0), 300, stored(wed(0, 0)));
        addGroup(u"Выключено"_s, false, 7, QTime(1, 0), 10, yesterday);
        addGroup(u"Четверг"_s, true, 3, QTime(1, 0), 10, yesterday);
        // With NULL as its last time it starts at the first tick, then 600 minutes and one tick
        // later, at 10:00:10 and again at 20:00:20.
        const qint32 never = addGroup(u"Без отметки"_s, true, 8, QTime(0, 0), 600, QVariant());

        RecordingJobHost host;
        // Success makes the host write `LastDo` at each start; without it a due row would be due
        // again at the next tick.
        host.outcome = Outcome::Success;
        ScheduleTick kept(host);
        // 24 * 360 = 8640 ticks of 10 s are exactly one day, the last of them at 23:59:50.
        for (int i = 0; i < 24 * 360; ++i) {
            if (longLived)
                kept.run();
            else
                ScheduleTick(host).run();
            clock.advance(10000);
        }
        const auto gd = [](const char* time, qint32 id) -> QString {
            return QString::fromLatin1(time) + u" gd "_s + QString::number(id);
        };
        // Exactly the interval since the last run is not more than it.
        QCOMPARE(host.calls,
            (QStringList { gd("00:00:00", never), gd("01:00:00", evening), gd("01:00:00", night),
                gd("05:00:10", often), gd("10:00:10", never), gd("10:00:20", often), gd("15:00:30", often),
                gd("20:00:20", never), gd("20:00:40", often) }));
    }

    // A group action that is still running is started again at every tick (the executor refuses);
    // one whose row cannot be read ends the tick, after the ones before it in name order.
    void runningAndUnreadableRows()
    {
        ScheduleFixture fixture;
        TestClock clock(wed(12, 0));
        clock.setFrozen(true);
        const qint32 first = addGroup(u"Альфа"_s, true, 7, QTime(1, 0), 10, stored(wed(0, 0)));
        addGroup(u"Бета"_s, true, 8, QTime(1, 0), 10, stored(wed(0, 0)));
        // Type 8 needs the interval, so text in this column makes the row unreadable for the
        // decision.
        Database::run(u"UPDATE `gd` SET `Interval`='десять' WHERE `name`='Бета'"_s);
        addGroup(u"Гамма"_s, true, 7, QTime(1, 0), 10, stored(wed(0, 0)));
        RecordingJobHost host;
        ScheduleTick tick(host);
        // The host keeps Outcome::None, so the `LastDo` of the first row stays at midnight and the
        // second round finds it due again. Its line in both rounds, and no line for the third row,
        // shows where the tick stopped.
        for (int i = 0; i < 2; ++i) {
            try {
                tick.run();
                QFAIL("the unreadable row was taken");
            } catch (const Failure& failure) {
                QCOMPARE(failure.text(),
                    u"Неверное значение \"десять\" в поле Interval группового действия \"Бета\""_s);
            }
            clock.advance(10000);
        }
        QCOMPARE(
            host.calls, (QStringList { u"12:00:00 gd %1"_s.arg(first), u"12:00:10 gd %1"_s.arg(first) }));

        // An exchange entry that cannot be read ends the tick before the group actions.
        host.calls.clear();
        // Makes the group row readable again, so that the exchange entry added below is the one
        // thing left that can end the tick.
        Database::run(u"UPDATE `gd` SET `Interval`=10"_s);
        const qint32 base = ScheduleFixture::addBase(u"База"_s);
        ScheduleFixture::addEntry(base, { { u"Day"_s, u"x"_s } });
        QVERIFY_THROWS_EXCEPTION(Failure, ScheduleTick(host).run());
        // All three group actions are due at this time, so an empty list shows that the tick did
        // not get as far as them.
        QVERIFY(host.calls.isEmpty());
    }

    // The real executor, started by the tick: a group action without items completes at once and
    // writes its `LastDo`, so the following ticks of the day leave it alone.
    void theTickStartsTheExecutorOnce()
    {
        ScheduleFixture fixture;
        TestClock clock(wed(0, 59, 50));
        clock.setFrozen(true);
        const qint32 due = addGroup(u"Ночь"_s, true, 7, QTime(1, 0), 10, stored(wed(12, 0).addDays(-1)));
        const qint32 off
            = addGroup(u"Выключено"_s, false, 7, QTime(1, 0), 10, stored(wed(12, 0).addDays(-1)));
        MainOptions options;
        options.showInTray = true;
        TestJobHost host(options);
        host.starter().setGroupActionFactory(TGDThread::factory(host, host.starter()));
        ScheduleTick tick(host);
        // The first of the 30 ticks is at 00:59:50, before the due time, the second at 01:00:00
        // and the last at 01:04:40, so 28 ticks follow the run.
        for (int i = 0; i < 30; ++i) {
            tick.run();
            // Lets the started run finish before the clock moves, so its `LastDo` is written at
            // the time of the tick and is there for the next one.
            QVERIFY(host.waitIdle());
            clock.advance(10000);
        }
        // One balloon stands for one completed run: neither the switched-off action nor a second
        // start of the due one added another.
        QCOMPARE(host.balloons().size(), 1);
        QVERIFY(host.balloons().first().text.contains(u"\"Ночь\" выполнено!"_s));
        QCOMPARE(DbValue::toDateTime(
                     ScheduleFixture::value(u"SELECT `LastDo` FROM `gd` WHERE `id`=%1"_s.arg(due))),
            wed(1, 0));
        QCOMPARE(ScheduleFixture::value(u"SELECT `Start` FROM `gd` WHERE `id`=%1"_s.arg(off)).toString(),
            stored(wed(12, 0).addDays(-1)));
        QVERIFY(host.listsEmpty());
    }
};

QTEST_MAIN(TestGroupActionSchedule)
#include "TestGroupActionSchedule.moc"
