#include "groups/ElapsedTicks.h"
#include "groups/GDThread.h"
#include "jobs/JobLine.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/jobs/ExchangeStand.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCentral = u"ЦБ"_s;
const QString kA01 = u"Филиал A01"_s;
const QString kA02 = u"Филиал A02"_s;

struct Item
{
    qint32 baseId = 0;
    int type = 0; ///< 0 load, 1 unload, 2 load then unload
    bool action = false;
    QDateTime lastDo = DbValue::zeroDateTime(); ///< invalid: NULL
};

QVariant value(const QString& sql)
{
    QSqlQuery query = Database::run(sql);
    return query.next() ? query.value(0) : QVariant();
}

// A group action as the editor stores it, its items in the order given.
qint32 addGroup(const QString& name, int period1, int period2, const QList<Item>& items)
{
    const QDateTime created(QDate(2024, 3, 1), QTime(9, 0));
    Database::run(u"INSERT INTO `gd` (`name`, `Auto`, `Type`, `Time`, `Interval`, `Period1`, `Period2`, "
                  "`Start`, `LastDo`) VALUES (:n, 0, 8, :t, 10, :p1, :p2, :c, :c)"_s,
        { { u"n"_s, name }, { u"t"_s, DbValue::timeOfDay(QTime(0, 0)) }, { u"p1"_s, period1 },
            { u"p2"_s, period2 }, { u"c"_s, DbValue::dateTime(created) } });
    const qint32 id = value(u"SELECT MAX(`id`) FROM `gd`"_s).toInt();
    for (const Item& item : items) {
        Database::run(u"INSERT INTO `gd_items` (`gd_id`, `base_id`, `ItemType`, `Type`, `WriteIfRead`, "
                      "`LastDo`) VALUES (:g, :b, :it, :t, 0, :ld)"_s,
            { { u"g"_s, id }, { u"b"_s, item.baseId }, { u"it"_s, DbValue::yes(item.action) },
                { u"t"_s, item.type },
                { u"ld"_s, item.lastDo.isValid() ? QVariant(DbValue::dateTime(item.lastDo)) : QVariant() } });
    }
    return id;
}

QDateTime groupColumn(qint32 id, const QString& column)
{
    return DbValue::toDateTime(value(u"SELECT `%1` FROM `gd` WHERE `id`=%2"_s.arg(column).arg(id)));
}

// The items' marks in the order they were stored.
QList<QDateTime> itemMarks(qint32 id)
{
    QSqlQuery query
        = Database::run(u"SELECT `LastDo` FROM `gd_items` WHERE `gd_id`=%1 ORDER BY `id`"_s.arg(id));
    QList<QDateTime> marks;
    while (query.next())
        marks.append(DbValue::toDateTime(query.value(0)));
    return marks;
}

qsizetype count(const QStringList& lines, const QString& text)
{
    return lines.count(text);
}

// The completion notices of group actions, without the balloons of the exchange jobs.
QList<TestJobHost::Balloon> groupBalloons(const TestJobHost& host)
{
    QList<TestJobHost::Balloon> found;
    for (const TestJobHost::Balloon& balloon : host.balloons()) {
        if (balloon.text.contains(u"Группвое действие"_s))
            found.append(balloon);
    }
    return found;
}

// The stand with executors for its host, balloons on, and the archives each base needs for a load
// that takes effect: both peripherals have sent theirs to the central base, and it to them.
struct Stand
{
    explicit Stand(bool archivesWaiting = true)
        : s(f)
    {
        f.host->starter().setGroupActionFactory(TGDThread::factory(*f.host, f.host->starter()));
        f.setOptions([](MainOptions& o) { o.showInTray = true; });
        if (archivesWaiting) {
            s.run(u"unload"_s, s.a01Id);
            s.run(u"unload"_s, s.a02Id);
        }
        f.host->clearRecords();
    }

    void runToEnd(qint32 id)
    {
        f.host->startGroupAction(id);
        QVERIFY(f.runIdle());
        QVERIFY(f.host->listsEmpty());
    }

    JobFixture f;
    ExchangeStand s;
};

// A tick count that moves only when told, to put it anywhere near the wrap.
class TickClock final : public Clock
{
public:
    TickClock() { Clock::setInstance(this); }
    ~TickClock() override { Clock::setInstance(nullptr); }
    QDateTime now() const override { return QDateTime(QDate(2024, 3, 5), QTime(10, 0)); }
    quint32 tickCount() const override { return ticks; }
    void sleep(int) override { }
    quint32 ticks = 0;
};

} // namespace

class TestGDThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Time-outs of up to 99 999 999 minutes are measured on a tick count that wraps every 49.7 days.
    void elapsedTimeAcrossTheWrap()
    {
        TickClock clock;
        clock.ticks = 0xffffff00u;
        ElapsedTicks watch;
        clock.ticks += 0x200; // past the wrap
        QCOMPARE(watch.elapsed(), qint64(0x200));
        qint64 expected = 0x200;
        for (int day = 0; day < 100; ++day) {
            clock.ticks += 86400000u;
            expected += 86400000;
            QCOMPARE(watch.elapsed(), expected);
        }
        QVERIFY(expected > qint64(std::numeric_limits<quint32>::max()));
    }

    void conditionsSettledOnTheFirstPass_data()
    {
        // Days before now; 0 the zero date, -1 after the start, -2 NULL.
        QTest::addColumn<QList<int>>("conditionMarks");
        QTest::addColumn<bool>("centralLoads");
        QTest::newRow("no conditions: the actions at once") << QList<int> {} << false;
        QTest::newRow("a new condition") << QList<int> { 0 } << true;
        QTest::newRow("met in an earlier run: pending again") << QList<int> { 1 } << true;
        QTest::newRow("met in this run already") << QList<int> { -1 } << false;
        QTest::newRow("its mark lost: pending") << QList<int> { -2 } << true;
    }

    // "When the central base has loaded from both branches, unload to all of them." A poll pause of
    // three years and a time-out of 190 years: a pause taken after a pass in which everything took
    // effect, or a wrong width of either, would keep the run from ever ending.
    void conditionsSettledOnTheFirstPass()
    {
        QFETCH(QList<int>, conditionMarks);
        QFETCH(bool, centralLoads);
        Stand t;
        const QDateTime now = t.f.clock->now();
        QList<Item> items;
        for (const int days : std::as_const(conditionMarks)) {
            const QDateTime mark = days == 0 ? DbValue::zeroDateTime()
                : days == -2                 ? QDateTime()
                : days < 0                   ? now.addDays(1)
                                             : now.addDays(-days);
            items.append({ t.s.centralId, 0, false, mark });
        }
        const QDateTime oldMark(QDate(2024, 1, 1), QTime(0, 0));
        items.append({ t.s.centralId, 1, true, oldMark });
        const qint32 id = addGroup(u"Вечерний обмен"_s, 99999999, 99999999, items);
        const QDateTime lastDoBefore = groupColumn(id, u"LastDo"_s);
        QCOMPARE(value(u"SELECT COUNT(*) FROM `gd_items` WHERE `LastDo` IS NULL"_s).toInt(),
            int(conditionMarks.count(-2)));

        t.runToEnd(id);

        const QStringList lines = t.f.lines();
        QCOMPARE(count(lines, line(kCentral, u"Вход в процесс загрузки"_s)), centralLoads ? 1 : 0);
        QCOMPARE(count(lines, line(kCentral, u"Вход в процесс выгрузки"_s)), 1);
        const QDateTime start = groupColumn(id, u"Start"_s);
        const QDateTime lastDo = groupColumn(id, u"LastDo"_s);
        QVERIFY(start >= now);
        QVERIFY(lastDo > start);
        QVERIFY(lastDo != lastDoBefore);
        const QList<QDateTime> marks = itemMarks(id);
        for (qsizetype i = 0; i < marks.size(); ++i) {
            const bool ran = i == marks.size() - 1 || centralLoads;
            if (ran)
                QVERIFY2(marks.at(i) > start && marks.at(i) <= lastDo,
                    qPrintable(u"%1: %2 %3 %4"_s.arg(i).arg(marks.at(i).toString(u"hh:mm:ss.zzz"_s),
                        start.toString(u"hh:mm:ss.zzz"_s), lastDo.toString(u"hh:mm:ss.zzz"_s))));
            else if (!conditionMarks.isEmpty())
                QCOMPARE(marks.at(i), now.addDays(1));
        }
        // The unload went to both branches: each can load now.
        QVERIFY(QFile::exists(t.s.exchangeFile(u"A010.zip"_s)));
        QVERIFY(QFile::exists(t.s.exchangeFile(u"A020.zip"_s)));
        QCOMPARE(groupBalloons(*t.f.host).size(), 1);
        const TestJobHost::Balloon balloon = groupBalloons(*t.f.host).constFirst();
        // The notice comes after the jobs' own.
        QCOMPARE(t.f.host->balloons().last().text, balloon.text);
        QCOMPARE(balloon.title, u"Меридекс"_s);
        QCOMPARE(balloon.seconds, 60);
        QVERIFY2(balloon.text.endsWith(u"\r\nГруппвое действие \"Вечерний обмен\" выполнено!"_s),
            qPrintable(balloon.text));
        QVERIFY(balloon.text.startsWith(JobLine::dateTimeText(lastDo).left(10)));
    }

    // A condition that never takes effect (no package for A01) is tried at every pass until the
    // time-out; then the actions run all the same, each judged on its own.
    void conditionThatNeverTakesEffect()
    {
        Stand t(false);
        t.s.run(u"unload"_s, t.s.a02Id);
        t.f.host->clearRecords();
        const QDateTime oldMark(QDate(2024, 1, 1), QTime(0, 0));
        const qint32 id = addGroup(u"Ожидание"_s, 10, 2,
            { { t.s.a01Id, 0, false }, { t.s.a01Id, 0, true, oldMark }, { t.s.a02Id, 1, true, oldMark } });
        t.runToEnd(id);

        const QStringList lines = t.f.lines();
        const qsizetype tries = count(lines, line(kA01, u"Вход в процесс загрузки"_s));
        // Two minutes with a pause of ten seconds between passes; the last try is the action's.
        QVERIFY2(tries >= 3 && tries <= 14, qPrintable(QString::number(tries)));
        QCOMPARE(count(lines, line(kA02, u"Вход в процесс выгрузки"_s)), 1);
        const QList<QDateTime> marks = itemMarks(id);
        QCOMPARE(marks.at(0), DbValue::zeroDateTime());
        QCOMPARE(marks.at(1), oldMark);
        QVERIFY(marks.at(2) > groupColumn(id, u"Start"_s));
        QVERIFY(groupColumn(id, u"LastDo"_s) >= marks.at(2));
        QCOMPARE(groupBalloons(*t.f.host).size(), 1);
    }

    void stop_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::newRow("by the list's stop request") << false;
        QTest::newRow("by the program's shutdown") << true;
    }

    // A stop mid-pause ends the run at once: no further job, no `LastDo`, no balloon; the mark of the
    // condition that took effect before it stays. A second start meanwhile does nothing.
    void stop()
    {
        QFETCH(bool, shutdown);
        Stand t(false);
        const qint32 id = addGroup(u"Надолго"_s, 99999999, 99999999,
            { { t.s.a02Id, 1, false }, { t.s.a01Id, 0, false }, { t.s.centralId, 1, true } });
        const QDateTime lastDoBefore = groupColumn(id, u"LastDo"_s);
        t.f.host->startGroupAction(id);
        const QString triedA01 = line(kA01, u"Выход с процесса загрузки"_s);
        QTRY_VERIFY_WITH_TIMEOUT(t.f.lines().contains(triedA01), 30000);
        const QDateTime start = groupColumn(id, u"Start"_s);
        QTRY_VERIFY(t.f.host->starter().runningJobs() == 1); // the executor alone, in its pause

        t.f.host->startGroupAction(id);
        QTRY_VERIFY(t.f.host->starter().runningJobs() == 1);
        QCOMPARE(t.f.host->lists().ids(RunList::GD), QList<qint32> { id });
        QCOMPARE(t.f.host->lists().groupActionThreads().size(), 1);
        QCOMPARE(groupColumn(id, u"Start"_s), start);

        QElapsedTimer timer;
        timer.start();
        if (shutdown) {
            t.f.host->starter().shutdown();
        } else {
            t.f.host->stopGroupAction(id);
            QVERIFY(t.f.host->lists().ids(RunList::GD).isEmpty());
            QVERIFY(t.f.runIdle());
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(t.f.host->starter().runningJobs(), 0);
        QCOMPARE(groupColumn(id, u"Start"_s), start);
        QCOMPARE(groupColumn(id, u"LastDo"_s), lastDoBefore);
        const QList<QDateTime> marks = itemMarks(id);
        QVERIFY(marks.at(0) > start);
        QCOMPARE(marks.at(1), DbValue::zeroDateTime());
        QCOMPARE(marks.at(2), DbValue::zeroDateTime());
        QCOMPARE(count(t.f.lines(), triedA01), 1);
        QVERIFY(!t.f.lines().contains(line(kCentral, u"Вход в процесс выгрузки"_s)));
        QVERIFY(groupBalloons(*t.f.host).isEmpty());
        if (!shutdown)
            QVERIFY(t.f.host->listsEmpty());
    }

    // Deleting a running group action takes its items with it; the executor finds none left and
    // completes.
    void deletedWhileRunning()
    {
        Stand t(false);
        const qint32 id
            = addGroup(u"Удаляемое"_s, 10, 99999999, { { t.s.a01Id, 0, false }, { t.s.a02Id, 1, true } });
        t.f.host->startGroupAction(id);
        QTRY_VERIFY_WITH_TIMEOUT(t.f.lines().contains(line(kA01, u"Выход с процесса загрузки"_s)), 30000);
        Database::run(u"DELETE FROM `gd` WHERE `ID`="_s + QString::number(id));
        QVERIFY(t.f.runIdle());
        QVERIFY(t.f.host->listsEmpty());
        QCOMPARE(value(u"SELECT COUNT(*) FROM `gd_items`"_s).toInt(), 0);
        QVERIFY(!t.f.lines().contains(line(kA02, u"Вход в процесс выгрузки"_s)));
        QCOMPARE(groupBalloons(*t.f.host).size(), 1);
    }

    // The executor's own load of A01 is refused while one started by hand runs; it waits for that one
    // and judges by it.
    void jobAlreadyRunningIsWaitedForAndJudged()
    {
        Stand t;
        t.s.run(u"unload"_s, t.s.centralId);
        t.f.host->clearRecords();
        t.f.setColumn(t.s.a01Id, u"OneSTimeout"_s, 3600);
        t.s.a01.setKnob(u"SleepBefore"_s, u"1"_s, u"Load"_s); // 200 s at this speed, below five minutes
        t.f.host->startLoad(t.s.a01Id, -1);
        QTRY_VERIFY(t.f.host->lists().contains(RunList::Rec, t.s.a01Id));
        const qint32 id = addGroup(u"Вслед"_s, 99999999, 99999999, { { t.s.a01Id, 0, false } });
        t.runToEnd(id);
        QCOMPARE(count(t.f.lines(), line(kA01, u"Вход в процесс загрузки"_s)), 1);
        QVERIFY(t.f.lines().contains(line(kA01, u"Выход с процесса загрузки"_s)));
        QVERIFY(itemMarks(id).at(0) > groupColumn(id, u"Start"_s));
        QVERIFY(groupColumn(id, u"LastDo"_s) > groupColumn(id, u"Start"_s));
    }

    // A failure of the executor's own (its table gone) ends the run with a line that says so; the
    // group action does not stay marked as running.
    void databaseFailureEndsTheRun()
    {
        Stand t(false);
        const qint32 id = addGroup(u"Сбой"_s, 10, 99999999, { { t.s.a01Id, 0, false } });
        const QDateTime lastDoBefore = groupColumn(id, u"LastDo"_s);
        t.f.host->startGroupAction(id);
        QTRY_VERIFY_WITH_TIMEOUT(t.f.lines().contains(line(kA01, u"Выход с процесса загрузки"_s)), 30000);
        Database::run(u"ALTER TABLE `gd_items` RENAME TO `gd_items_gone`"_s);
        QVERIFY(t.f.runIdle());
        QVERIFY(t.f.host->listsEmpty());
        QCOMPARE(groupColumn(id, u"LastDo"_s), lastDoBefore);
        const QStringList lines = t.f.lines();
        QVERIFY2(lines.last().startsWith(u"![Сбой] - "_s) && lines.last().contains(u"gd_items"_s),
            qPrintable(lines.join(u'\n')));
        QVERIFY(groupBalloons(*t.f.host).isEmpty());
        // The run's end is reported like a job's, so the error reaches /STATUS and the alert letters.
        QTRY_VERIFY(!t.f.host->lastErrors().group(id).isEmpty());
        QVERIFY(t.f.host->lastErrors().group(id).contains(u"gd_items"_s));
    }
};

QTEST_MAIN(TestGDThread)
#include "TestGDThread.moc"
