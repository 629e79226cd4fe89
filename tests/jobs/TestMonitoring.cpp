/*
 * Checks how the end of an exchange job is stored and reported. The first two tests run jobs on a
 * prepared JobFixture and ExchangeStand, then compare the `LastResult` and `LastResultAt` columns
 * with the last errors held by the host or with the verdict ExchangeCheck reads from the database.
 * The other tests skip the jobs and hand ready values to JobReport, StatusReport and
 * ExchangeCheck, comparing their text exactly. In the data-driven pairs the slot ending in _data
 * declares columns that its partner fetches by name and type, so both must change together.
 */
#include "ExchangeStand.h"
#include "jobs/ExchangeCheck.h"
#include "jobs/JobReport.h"
#include "jobs/LastErrors.h"
#include "jobs/StatusReport.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads the stored value with a query of its own. SQL NULL comes back as a null QVariant, while a
// missing row gives a non-null text, so the two are not confused when a test compares isNull().
QVariant lastResult(qint32 baseId)
{
    QSqlQuery query
        = Database::run(u"SELECT `LastResult` FROM `bases` WHERE `ID`=:id"_s, { { u"id"_s, baseId } });
    return query.next() ? query.value(0) : QVariant(u"no row"_s);
}

// The returned ID serves twice: as the entry in the GD list and as the key under which a group's
// error is noted.
qint32 addGroup(const QString& name)
{
    QSqlQuery query = Database::run(
        u"INSERT INTO `gd` (`name`, `Auto`, `Type`) VALUES (:n, 0, 7)"_s, { { u"n"_s, name } });
    return query.lastInsertId().toInt();
}

// Fields not set here keep their defaults. With a null lastError the same helper also builds the
// outcome of a job that passed.
JobOutcome failure(JobOutcome::Kind kind, qint32 id, const QString& lastError)
{
    JobOutcome outcome;
    outcome.kind = kind;
    outcome.id = id;
    outcome.lastError = lastError;
    return outcome;
}

using Bases = QList<ExchangeCheck::Base>;

} // namespace

class TestMonitoring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected codes are 0 for a pass, 1 for a failed load and 2 for a failed unload. A null
    // QVariant means the column must stay NULL because no run took place.
    void lastResultOfEachRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("central");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("unload passes") << u"unload"_s << true << false << QVariant(0);
        QTest::newRow("load fails") << u"load"_s << false << false << QVariant(1);
        QTest::newRow("unload fails") << u"unload"_s << false << false << QVariant(2);
        QTest::newRow("refused duplicate start") << u"load"_s << false << true << QVariant();
    }

    void lastResultOfEachRun()
    {
        QFETCH(QString, kind);
        QFETCH(bool, central);
        QFETCH(bool, duplicate);
        QFETCH(QVariant, expected);
        JobFixture f;
        f.clock->setFrozen(true);
        ExchangeStand s(f);
        const qint32 id = central ? s.centralId : s.a01Id;
        if (!central)
            s.a01.setKnob(u"FailCode"_s, u"1"_s); // the unload of A01 fails in 1C
        // Taking the place in the Rec list first makes the start below a duplicate, which has to
        // be refused without touching the row.
        if (duplicate)
            QVERIFY(f.host->tryRegister(RunList::Rec, id));
        const QDateTime before = f.clock->now();
        s.run(kind, id);
        const QVariant result = lastResult(id);
        // Null is compared before the number because toInt() turns a null value into 0, which
        // would look like a pass.
        QCOMPARE(result.isNull(), expected.isNull());
        if (expected.isNull()) {
            // A refused start leaves no trace: neither a time in the row nor a line in the host's
            // history.
            QVERIFY(!f.column(id, u"LastResultAt"_s).isValid());
            QVERIFY(f.host->lines().isEmpty());
            return;
        }
        QCOMPARE(result.toInt(), expected.toInt());
        const QDateTime at = f.column(id, u"LastResultAt"_s);
        QVERIFY2(at >= before && at <= f.clock->now(), qPrintable(at.toString(Qt::ISODate)));
        // Written before the job leaves its list, so whoever sees it idle sees its outcome.
        QVERIFY(f.host->listsEmpty());
        // The error kept in memory must agree with the stored code: empty for 0, present for 1 and
        // 2.
        QCOMPARE(f.host->lastErrors().base(id).isEmpty(), expected.toInt() == 0);
        if (expected.toInt() != 0)
            QVERIFY(f.host->lastErrors().base(id).contains(u"Ошибка!"_s));
    }

    // Whatever ended a load or an unload that read its row, /CHECK learns of it, also when an
    // earlier run had passed and when the other direction passes after it.
    void everyEndIsWhatCheckSees_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("failed");
        for (const QString& kind : { u"load"_s, u"unload"_s }) {
            // The code a failure of the opposite direction leaves: 2 for a load, 1 for an unload.
            // The job's own code is then 3 - other, so a load starts once from 1, which its pass
            // clears, and once from 2, which its pass must leave.
            const int other = kind == u"load"_s ? 2 : 1;
            QTest::addRow("%s passes after a failed one", qPrintable(kind))
                << kind << u"passes"_s << 3 - other << false;
            QTest::addRow("%s passes, the other direction failed", qPrintable(kind))
                << kind << u"passes"_s << other << true;
            // These rows start from 0, so a non-zero result can come only from the run under test.
            for (const QString& how : { u"transport"_s, u"exit code"_s, u"log"_s, u"missing file"_s,
                     u"precondition"_s, u"exception"_s })
                QTest::addRow("%s: %s", qPrintable(kind), qPrintable(how)) << kind << how << 0 << true;
        }
        // 3 is 1 and 2 together, both directions failed; a load followed by an unload that both
        // pass has to clear both.
        QTest::newRow("load then unload passes") << u"loadunload"_s << u"passes"_s << 3 << false;
        QTest::newRow("load then unload: the load fails") << u"loadunload"_s << u"log"_s << 0 << true;
        QTest::newRow("load then unload: the unload fails")
            << u"loadunload"_s << u"unload log"_s << 0 << true;
    }

    void everyEndIsWhatCheckSees()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        QFETCH(int, before);
        QFETCH(bool, failed);
        JobFixture f;
        ExchangeStand s(f);
        // The central base unloads first so that A01 has an archive to load; the cases below that
        // remove A010.zip also rely on its being there.
        s.run(u"unload"_s, s.centralId);
        const qint32 id = s.a01Id;
        // For "loadunload" this is the load, so the "log" case breaks the first half of the job.
        // Its second half has a case of its own, "unload log", that names the mode outright.
        const QString mode = kind == u"unload"_s ? u"Unload"_s : u"Load"_s;
        const QString junk = f.file(u"junk.zip"_s);
        JobFixture::writeFile(junk, "not a ZIP file");
        if (how == u"transport"_s) {
            f.setColumn(id, kind == u"load"_s ? u"RecMailFTP"_s : u"SendMailFTP"_s, 2); // no FTP server set
        } else if (how == u"exit code"_s) {
            s.a01.setKnob(u"ExitCode"_s, u"3"_s, mode);
        } else if (how == u"log"_s) {
            s.a01.setKnob(u"FailCode"_s, u"1"_s, mode);
        } else if (how == u"unload log"_s) {
            s.a01.setKnob(u"FailCode"_s, u"1"_s, u"Unload"_s);
        } else if (how == u"missing file"_s) {
            // The same name covers two set-ups: a load finds no archive to fetch, while an unload
            // is told to send a file from a folder that does not exist.
            if (kind == u"load"_s)
                QVERIFY(QFile::remove(s.exchangeFile(u"A010.zip"_s))); // none to fetch: outdated
            else
                f.setColumn(id, u"SendFile"_s, f.file(u"nowhere/A011.zip"_s));
        } else if (how == u"precondition"_s) {
            f.setColumn(id, u"OneSPath"_s, f.file(u"no base here"_s));
        } else if (how == u"exception"_s) {
            // The archive cannot be read: the load when it looks for a configuration, the unload when
            // it adds the list of received files.
            if (kind == u"load"_s) {
                f.setColumn(id, u"RecCheckOldFile"_s, u"n"_s);
                // QFile::copy does not overwrite, so the good archive has to go before the junk
                // can take its name.
                QVERIFY(QFile::remove(s.exchangeFile(u"A010.zip"_s)));
                QVERIFY(QFile::copy(junk, s.exchangeFile(u"A010.zip"_s)));
            } else {
                f.setColumn(id, u"SendFile"_s, junk);
                f.setColumn(id, u"InjRec"_s, u"y"_s);
            }
        }
        // Just the base under test stays on the schedule, so the verdict below depends on its row
        // and not on the central base or A02.
        for (const qint32 base : { s.centralId, s.a01Id, s.a02Id })
            f.setColumn(base, u"AutoExchange"_s, base == id ? 1 : 0);
        // A known old time in all three columns makes a row the job did not update stand out:
        // LastResultAt must be at or after start once the run is over.
        const QDateTime earlier(QDate(2024, 3, 5), QTime(9, 0));
        f.setColumn(id, u"LastDoRead"_s, DbValue::dateTime(earlier));
        f.setColumn(id, u"LastDoWrite"_s, DbValue::dateTime(earlier));
        f.setColumn(id, u"LastResult"_s, before);
        f.setColumn(id, u"LastResultAt"_s, DbValue::dateTime(earlier));
        // Drops what the preparing unload of the central base left, so that its records are not
        // taken for those of the run under test.
        f.host->clearRecords();

        const QDateTime start = f.clock->now();
        s.run(kind, id);
        const QStringList lines = f.lines();
        // The row tells which way the job went, so a setting above that failed to fail shows here.
        QCOMPARE(lines.join(u'\n').contains(u"\n!"_s), how != u"passes"_s);
        QVERIFY2(f.column(id, u"LastResultAt"_s) >= start, qPrintable(lines.join(u'\n')));
        // The column can stay non-zero although the run itself passed: a load that passes over a
        // stored 2 logs no error, yet the failed unload still counts.
        QCOMPARE(lastResult(id).toInt() != 0, failed);
        // The check gets the database path and not the host, so it has to reach its verdict from
        // stored rows alone. The limit is 24 hours.
        const ExchangeCheck::Verdict verdict = ExchangeCheck::run(Database::path(), f.clock->now(), 24);
        // A failed exchange alone gives Warning; the higher status is for bases without a recent
        // exchange, which these rows must not trigger.
        QCOMPARE(verdict.status, int(failed ? ExchangeCheck::Warning : ExchangeCheck::Ok));
        QCOMPARE(verdict.line.startsWith(u"WARNING: последний обмен с ошибкой: Филиал A01"_s), failed);
    }

    void longJobKeepsItsEnds()
    {
        JobReport report;
        for (int i = 0; i < 2000; ++i)
            report.add(QString::number(i), i == 7);
        const JobOutcome outcome = report.outcome(JobOutcome::Kind::Unload, 3, u"Склад"_s);
        QCOMPARE(outcome.lines.size(), 501);
        QCOMPARE(outcome.lines.first(), u"0"_s);
        QCOMPARE(outcome.lines.at(7), u"!!!7"_s);
        QCOMPARE(outcome.lines.at(249), u"249"_s);
        QCOMPARE(outcome.lines.at(250), u"..."_s);
        QCOMPARE(outcome.lines.at(251), u"1750"_s);
        QCOMPARE(outcome.lines.last(), u"1999"_s);
        // The mark "!!!" belongs to the listed line; the last error is kept as the bare text.
        QCOMPARE(outcome.lastError, u"7"_s);
        QVERIFY(outcome.failed());
    }

    // Each line has five fields divided by tabs: name, last read, last write, state and last
    // error. Bases come sorted by name, not in the order they were added, followed by the group
    // actions and the archive job.
    void statusOfTheRunningInstance()
    {
        JobFixture f;
        BaseRecord base = f.folderBase(u"Склад"_s, f.file(u"a"_s));
        const qint32 store = f.addBase(base);
        base.name = u"Офис Москва"_s;
        const qint32 office = f.addBase(base);
        base.name = u"Zeta"_s;
        const qint32 zeta = f.addBase(base);
        base.name = u"Касса"_s;
        const qint32 till = f.addBase(base);
        f.setColumn(store, u"LastDoRead"_s, u"2024-03-05 09:05:07.000"_s);
        f.setColumn(store, u"LastDoWrite"_s, u"2024-12-31 23:59:59.000"_s);
        // A zero date has to be printed as an empty field, the same as a column that was not set.
        f.setColumn(office, u"LastDoRead"_s, DbValue::dateTime(DbValue::zeroDateTime()));
        // The tab in the name must come out as a space, or it would split the line into one field
        // too many.
        const qint32 group = addGroup(u"Ночной\tобмен"_s);

        RunningLists lists;
        lists.tryAdd(RunList::Rec, store);
        // One base in two lists: Auto together with Rec is shown as a load that an unload follows.
        lists.tryAdd(RunList::Auto, office);
        lists.tryAdd(RunList::Rec, office);
        lists.tryAdd(RunList::Send, zeta);
        lists.tryAdd(RunList::GD, group);
        // No group has this ID, so the line falls back to "#999" instead of a name.
        lists.tryAdd(RunList::GD, 999);
        lists.arcRunning = true;
        LastErrors errors;
        // Errors of the two directions are kept apart. The pass noted last for the load clears the
        // load's error, and the later text of the unload is what the status line still shows.
        errors.note(failure(JobOutcome::Kind::Load, till, u"10:00:01[Касса] - Ошибка!\r\nвторая\tстрока"_s));
        errors.note(failure(JobOutcome::Kind::Unload, till, u"10:00:02[Касса] - Ошибка! Последняя"_s));
        JobOutcome passed = failure(JobOutcome::Kind::Load, till, QString());
        errors.note(passed);
        errors.note(failure(JobOutcome::Kind::Group, group, u"ошибка группы"_s));
        errors.note(failure(JobOutcome::Kind::Archive, 0, u"ошибка архива"_s));

        const QString text = StatusReport::running(lists, errors, u"/базы/Склад"_s);
        // The text ends with a line break, so split() yields an empty last element.
        QCOMPARE(text.split(u'\n'),
            QStringList({
                u"Zeta\t\t\tвыгрузка\t"_s,
                u"Касса\t\t\tожидание\t10:00:02[Касса] - Ошибка! Последняя"_s,
                u"Офис Москва\t\t\tзагрузка->выгрузка\t"_s,
                u"Склад\t05.03.2024 9:05:07\t31.12.2024 23:59:59\tзагрузка\t"_s,
                u"Ночной обмен\t\t\tгрупповое действие\tошибка группы"_s,
                u"#999\t\t\tгрупповое действие\t"_s,
                u"/базы/Склад\t\t\tархивация\tошибка архива"_s,
                QString(),
            }));

        // Without a running instance there are no lists or errors to pass: the stored times
        // remain, each base gets the same state, and the group and archive lines are gone.
        QCOMPARE(StatusReport::stopped().split(u'\n'),
            QStringList({
                u"Zeta\t\t\tне запущен\t"_s,
                u"Касса\t\t\tне запущен\t"_s,
                u"Офис Москва\t\t\tне запущен\t"_s,
                u"Склад\t05.03.2024 9:05:07\t31.12.2024 23:59:59\tне запущен\t"_s,
                QString(),
            }));
        QCOMPARE(StatusReport::line({ u"a\tb"_s, u"c\nd"_s }), u"a b\tc d\n"_s);
    }

    void checkVerdict_data()
    {
        QTest::addColumn<Bases>("bases");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        // Must equal the time checkVerdict passes to judge(). Against it, old is 24 hours and 1
        // minute back, just over the limit, and yesterday is 22.5 hours back.
        const QDateTime now(QDate(2024, 3, 5), QTime(10, 0));
        const QDateTime morning(QDate(2024, 3, 5), QTime(9, 5));
        const QDateTime yesterday(QDate(2024, 3, 4), QTime(11, 30));
        const QDateTime old(QDate(2024, 3, 4), QTime(9, 59));
        // The summary names the latest exchange of all the bases, 9:05 here, and gives the date
        // too only when that was not today.
        QTest::newRow("all fresh") << Bases { { u"Офис"_s, yesterday, false },
            { u"Склад"_s, morning, false } }
                                   << 0 << u"OK: 2 базы, последний обмен 9:05"_s;
        QTest::newRow("fresh, last exchange yesterday") << Bases { { u"Офис"_s, yesterday, false } } << 0
                                                        << u"OK: 1 база, последний обмен 04.03.2024 11:30"_s;
        // The limit is inclusive: exactly 24 hours is still fresh.
        QTest::newRow("exactly at the limit") << Bases { { u"Офис"_s, now.addSecs(-24 * 3600), false } } << 0
                                              << u"OK: 1 база, последний обмен 04.03.2024 10:00"_s;
        QTest::newRow("one failed") << Bases { { u"Офис"_s, yesterday, true },
            { u"Склад"_s, morning, false } }
                                    << 1 << u"WARNING: последний обмен с ошибкой: Офис"_s;
        QTest::newRow("one over the limit")
            << Bases { { u"Офис"_s, old, false }, { u"Склад"_s, morning, false } } << 2
            << u"CRITICAL: не было обмена более 24 ч: Офис"_s;
        // An invalid time counts as overdue. Overdue outranks failed, so the status is 2, but both
        // lists are printed, and Склад, which is old and failed, appears in each.
        QTest::newRow("never exchanged, and one failed")
            << Bases { { u"Касса"_s, morning, true }, { u"Офис"_s, {}, false }, { u"Склад"_s, old, true } }
            << 2
            << u"CRITICAL: не было обмена более 24 ч: Офис, Склад; последний обмен с ошибкой: Касса, Склад"_s;
        QTest::newRow("nothing scheduled") << Bases {} << 0 << u"OK: нет баз с обменом по расписанию"_s;
    }

    void checkVerdict()
    {
        QFETCH(Bases, bases);
        QFETCH(int, status);
        QFETCH(QString, line);
        const ExchangeCheck::Verdict verdict
            = ExchangeCheck::judge(bases, QDateTime(QDate(2024, 3, 5), QTime(10, 0)), 24);
        QCOMPARE(verdict.line, line);
        QCOMPARE(verdict.status, status);
    }

    // The word follows the last digit, except that 11 to 14 take the plural form, also after a
    // hundred: 21 gives "база", but 11 and 111 give "баз".
    void basesWord_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("word");
        for (const auto& [count, word] :
            QList<std::pair<int, QString>> { { 0, u"баз"_s }, { 1, u"база"_s }, { 2, u"базы"_s },
                { 4, u"базы"_s }, { 5, u"баз"_s }, { 11, u"баз"_s }, { 12, u"баз"_s }, { 14, u"баз"_s },
                { 21, u"база"_s }, { 22, u"базы"_s }, { 111, u"баз"_s }, { 101, u"база"_s } })
            QTest::addRow("%d", count) << count << word;
    }

    void basesWord()
    {
        QFETCH(int, count);
        QFETCH(QString, word);
        QCOMPARE(ExchangeCheck::basesWord(count), word);
    }
};

// The test runs under a QCoreApplication, without a display. The moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMonitoring)
#include "TestMonitoring.moc"
