/*
 * Runs whole exchange jobs on a stand of one central base and the peripherals A01 and A02, and
 * judges them by what they leave behind: journal lines, delivered archives, stored columns and the
 * counter of a schedule entry. A test builds the JobFixture first and the ExchangeStand on top of
 * it, prepares archives with earlier runs, clears the records and then starts the job under test.
 * The later tests cover waiting, shutdown, the order of the all-bases job and many jobs running
 * side by side.
 */
#include "ExchangeStand.h"
#include "jobs/OneSTitle.h"
#include "store/DbValue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Both names are part of the expected journal lines, so they must equal the names the stand gives
// its bases.
const QString kA01 = u"Филиал A01"_s;
const QString kCentral = u"ЦБ"_s;

} // namespace

class TestCompositeJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadThenUnloadOfACentralBaseSendsWhatCame()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.a02.addRecord(u"заказ A02"_s);
        s.run(u"unload"_s, s.a02Id);
        // Clearing drops the lines of the preparing run, so the checks below see those of the
        // combined job alone.
        f.host->clearRecords();
        const qint32 entry = f.addEntry(s.centralId, 1);
        // Only A02 sent something: the load fails on A01's missing archive, the unload still runs and
        // delivers to A02 alone.
        s.run(u"loadunload"_s, s.centralId, entry, true);
        QStringList unloadLines;
        bool inUnload = false;
        for (const QString& l : f.lines()) {
            // Once the unload's entry line has been seen the flag stays set, so the failed load's
            // lines are left out and everything after them is kept.
            inUnload = inUnload || l == line(kCentral, u"Вход в процесс выгрузки"_s);
            if (inUnload)
                unloadLines.append(l);
        }
        QCOMPARE(unloadLines,
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s),
                line(kCentral, u"Запускаем 1С для автообмена ["_s + s.central.folder() + u"]..."_s),
                local(kCentral,
                    u"Копируем файл из "_s + quoted(s.central.outgoingArchive(u"A02"_s)) + u" в "_s
                        + quoted(s.exchangeFile(u"A020.zip"_s)) + u"..."_s),
                local(kCentral, u"Файл скопирован."_s), line(kCentral, u"Выход с процесса выгрузки"_s) }));
        QVERIFY(!QFile::exists(s.exchangeFile(u"A010.zip"_s)));
        // The two halves are recorded apart: the failed load leaves LastDoRead unset, while the
        // unload sets LastDoWrite and the combined job still sets LastDo.
        QVERIFY(!f.column(s.centralId, u"LastDoRead"_s).isValid());
        QVERIFY(f.column(s.centralId, u"LastDoWrite"_s).isValid());
        QVERIFY(f.column(s.centralId, u"LastDo"_s).isValid());
        // The entry was added with 1 and reads 0 afterwards, so for a central base the job counts
        // as done in spite of its failed load.
        QCOMPARE(f.tryUsed(entry), 0);
        QVERIFY(f.host->listsEmpty());
    }

    void unloadOnlyIfLoadedWithoutReceivedCodesSendsNothingAndSucceeds()
    {
        JobFixture f;
        ExchangeStand s(f);
        f.setOptions([](MainOptions& o) { o.showInTray = true; });
        // No load precedes this unload, so there are no received codes to send to. 1C still runs
        // and the job ends normally, but nothing is copied.
        s.run(u"unload"_s, s.centralId, -1, true);
        QCOMPARE(f.lines(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s),
                line(kCentral, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s),
                line(kCentral, u"Запускаем 1С для автообмена ["_s + s.central.folder() + u"]..."_s),
                line(kCentral, u"Выход с процесса выгрузки"_s) }));
        QVERIFY(QDir(s.exchange).isEmpty());
        QVERIFY(f.column(s.centralId, u"LastDoWrite"_s).isValid());
        QCOMPARE(f.host->balloons().size(), 1);
    }

    void loadThenUnloadOfAPeripheral_data()
    {
        QTest::addColumn<bool>("archiveWaits");
        QTest::addColumn<bool>("unloaded");
        QTest::newRow("load succeeds: the unload follows") << true << true;
        QTest::newRow("load fails: no unload") << false << false;
    }

    void loadThenUnloadOfAPeripheral()
    {
        QFETCH(bool, archiveWaits);
        QFETCH(bool, unloaded);
        JobFixture f;
        ExchangeStand s(f);
        // The central base's unload lays A010.zip ready for A01. Without it the load finds no
        // archive and fails.
        if (archiveWaits) {
            s.run(u"unload"_s, s.centralId);
            f.host->clearRecords();
        }
        const qint32 entry = f.addEntry(s.a01Id, 0);
        s.run(u"loadunload"_s, s.a01Id, entry, true);
        QCOMPARE(f.lines().contains(line(kA01, u"Вход в процесс выгрузки"_s)), unloaded);
        // After a failed load the job ends with the load's own exit line; the unload is not even
        // entered.
        QCOMPARE(f.lines().last(),
            line(kA01, unloaded ? u"Выход с процесса выгрузки"_s : u"Выход с процесса загрузки"_s));
        QCOMPARE(QFile::exists(s.exchangeFile(u"A011.zip"_s)), unloaded);
        // A peripheral differs from the central base here: a failed load stops the whole job,
        // LastDo stays unset and the entry's counter goes from 0 to 1.
        QCOMPARE(f.column(s.a01Id, u"LastDo"_s).isValid(), unloaded);
        QCOMPARE(f.tryUsed(entry), unloaded ? 0 : 1);
    }

    void childRunningPastFiveMinutesIsNoLongerWaitedFor()
    {
        // The clock runs 100 times faster, so five minutes pass in 3 real seconds, while the knob
        // below holds 1C for 6.
        JobFixture f(100);
        ExchangeStand s(f);
        s.run(u"unload"_s, s.centralId);
        f.host->clearRecords();
        // The timeout must outlast the delayed run; otherwise 1C would be ended first and the wait
        // under test would not be the one that gives up.
        f.setColumn(s.a01Id, u"OneSTimeout"_s, 60);
        s.a01.setKnob(u"SleepBefore"_s, u"6"_s, u"Load"_s); // 10 minutes at this speed
        s.run(u"loadunload"_s, s.a01Id);
        const QStringList lines = f.lines();
        const qsizetype unloadStarts = lines.indexOf(line(kA01, u"Вход в процесс выгрузки"_s));
        const qsizetype loadEnds = lines.indexOf(line(kA01, u"Выход с процесса загрузки"_s));
        QVERIFY(unloadStarts > 0);
        // The unload's entry comes before the load's exit, which shows that the load was still
        // going when the job moved on. A missing exit line has index -1 and fails this check too.
        QVERIFY2(unloadStarts < loadEnds, qPrintable(lines.join(u'\n')));
        QVERIFY(f.host->listsEmpty());
    }

    // The job stops waiting at shutdown, but 1C is left to finish: ending it could damage its base.
    void shutdownLeavesARunning1CAndRefusesNewJobs()
    {
        JobFixture f;
        ExchangeStand s(f);
        // With so large a limit, it is the shutdown and not the timeout that ends the wait.
        f.setColumn(s.a01Id, u"OneSTimeout"_s, 999999);
        s.a01.setKnob(u"SleepBefore"_s, u"3"_s, u"Unload"_s);
        // Started directly and not through the stand's run, because control has to come back while
        // 1C is still working.
        f.host->startUnload(s.a01Id, false, -1);
        const QString started = line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s);
        QTRY_VERIFY_WITH_TIMEOUT(f.lines().contains(started), 30000);
        QElapsedTimer timer;
        timer.start();
        f.host->starter().shutdown();
        QVERIFY(timer.elapsed() < 20000);
        QCOMPARE(f.host->starter().runningJobs(), 0);
        // Everything after the start line is compared, so a copy attempted after the shutdown
        // would show up as an extra line.
        QCOMPARE(f.lines().mid(f.lines().indexOf(started) + 1),
            (QStringList { u"!"_s + line(kA01, u"Ошибка! 1С завершила работу с ошибкой."_s),
                line(kA01, u"Выход с процесса выгрузки"_s) }));
        // This has to be checked at once, while the delayed 1C is still alive. The wait further
        // down then lets it end by itself, and its archive proves that it finished its work.
        QVERIFY(processMentions(s.a01.folder()));
        QVERIFY(f.host->listsEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!processMentions(s.a01.folder()), 30000);
        QVERIFY(QFile::exists(s.a01.outgoingArchive()));

        const qsizetype before = f.lines().size();
        f.host->startLoad(s.a01Id, -1);
        // The refused start leaves nothing to wait for and adds no line, not even an error.
        QVERIFY(f.runIdle());
        QCOMPARE(f.lines().size(), before);
    }

    // The all-bases job takes the bases in the order a Russian reader expects.
    void allBasesGoInNameOrder()
    {
        JobFixture f;
        // By character code the order would be Ё, А, В, б, since Ё comes before the main block and
        // small letters follow capitals. The expected А, б, В, Ё therefore needs a comparison by
        // language rules that ignores case.
        for (const QString& name : { u"б"_s, u"Ё"_s, u"А"_s, u"В"_s })
            f.addBase(f.folderBase(name, f.file(u"bases/"_s + name)));
        f.host->startAll(0);
        QVERIFY(f.runIdle());
        QStringList order;
        const QRegularExpression entry(u"^\\[(.*)\\] - Вход в процесс загрузки$"_s);
        for (const QString& l : f.lines()) {
            const QRegularExpressionMatch m = entry.match(l);
            if (m.hasMatch())
                order.append(m.captured(1));
        }
        QCOMPARE(order, (QStringList { u"А"_s, u"б"_s, u"В"_s, u"Ё"_s }));
    }

    void manyBasesAtOnce()
    {
        JobFixture f;
        f.setOptions([](MainOptions& o) {
            o.pathTo1C = OneCBase::program();
            o.detailMes = true;
        });
        // Each base gets a load and an unload at the same time, so 50 bases mean a hundred
        // accepted jobs.
        const int count = 50;
        QStringList codes;
        // Two digits with a leading zero give P01 to P50, the form the pattern for the journal
        // lines expects further down.
        for (int i = 1; i <= count; ++i)
            codes.append(u"P%1"_s.arg(i, 2, 10, QLatin1Char('0')));
        OneCBase central = OneCBase::central(f.file(u"bases/central"_s), u"ЦБ"_s, codes);
        central.addRecord(u"прайс"_s);
        {
            // One unload of the central base lays an archive ready for every peripheral.
            const QString prm = f.file(u"central.prm"_s);
            OneCBase::writeExchangeParameters(prm, f.file(u"central.log"_s), false);
            // 1C is started here without a job, so the central base writes no journal lines and
            // the later count covers the peripherals alone.
            QProcess oneS;
            oneS.start(OneCBase::program(), central.batchArguments(prm));
            QVERIFY(oneS.waitForFinished(60000));
            QCOMPARE(oneS.exitCode(), 0);
        }
        QList<qint32> ids;
        QHash<qint32, QString> names;
        for (const QString& code : codes) {
            OneCBase base = OneCBase::peripheral(f.file(u"bases/"_s + code), code);
            base.addRecord(u"заказ "_s + code);
            BaseRecord record = f.folderBase(u"База "_s + code, base.folder());
            record.oneSTimeout = 600; // a hundred runs of 1C share the machine
            // The central base's own outgoing archive serves as the source of the load. Source,
            // receiving folder and target differ for each base, so jobs running together do not
            // share a file.
            record.recLocalFilename = central.outgoingArchive(code);
            record.recDir = base.folder() + u"/CP"_s;
            QDir().mkpath(record.recDir);
            record.sendFile = base.outgoingArchive();
            record.sendLocalFilename = f.file(u"exchange/"_s + code + u"1.zip"_s);
            // Listed in 1C already, so the two jobs of a base need not race to list it.
            OneSTitle::ensure(base.folder(), false, [] {});
            const qint32 id = f.addBase(record);
            ids.append(id);
            names.insert(id, record.name);
        }
        QDir().mkpath(f.file(u"exchange"_s));

        for (const qint32 id : std::as_const(ids)) {
            f.host->startLoad(id, -1);
            f.host->startUnload(id, false, -1);
            // The refusal shows up later: a second accepted load would double that base's load
            // lines.
            f.host->startLoad(id, -1); // a second start in quick succession is refused silently
        }
        QVERIFY(f.runIdle(120000));
        QVERIFY(f.host->listsEmpty());

        QHash<QString, QStringList> byBase;
        const QRegularExpression form(u"^\\[(База P\\d\\d)\\] - (.*)$"_s);
        for (const QString& l : f.lines()) {
            const QRegularExpressionMatch m = form.match(l);
            // Every line must belong to one of the bases. An error line starts with "!" and so
            // fails here, with its text in the message.
            QVERIFY2(m.hasMatch(), qPrintable(l));
            byBase[m.captured(1)].append(m.captured(2));
        }
        QCOMPARE(byBase.size(), count);
        for (const qint32 id : std::as_const(ids)) {
            // "База " is five characters long, so "База P07" leaves the code P07.
            const QString code = names.value(id).mid(5);
            const QStringList got = byBase.value(names.value(id));
            // Lines of the two jobs of a base may interleave in any way, but the order within each
            // job is fixed. The lines are therefore sorted into two lists by text and each list is
            // compared whole.
            const QStringList loadLines {
                u"Вход в процесс загрузки"_s,
                u"Копируем файл \""_s + f.file(u"bases/central/CP/"_s) + code + u"0.zip\"... {Local}"_s,
                u"Скопировали файл \""_s + f.file(u"bases/central/CP/"_s) + code + u"0.zip\" {Local}"_s,
                u"Автоообмен завершен без ошибок!"_s,
                u"Выход с процесса загрузки"_s,
            };
            const QStringList unloadLines {
                u"Вход в процесс выгрузки"_s,
                u"Копируем файл из \""_s + f.file(u"bases/"_s) + code + u"/PC/"_s + code + u"1.zip\" в \""_s
                    + f.file(u"exchange/"_s) + code + u"1.zip\"... {Local}"_s,
                u"Файл скопирован. {Local}"_s,
                u"Выход с процесса выгрузки"_s,
            };
            QStringList loads;
            QStringList unloads;
            // These two texts read the same in a load and in an unload, so they cannot be assigned
            // to either. They are just counted: two texts from two jobs make 4.
            int shared = 0;
            for (const QString& text : got) {
                if (loadLines.contains(text))
                    loads.append(text);
                else if (unloadLines.contains(text))
                    unloads.append(text);
                else if (text.startsWith(u"Запускаем 1С для автообмена ["_s)
                    || text == u"Помечаем последнее время обновления"_s)
                    ++shared;
                else
                    QFAIL(qPrintable(u"unexpected line: "_s + text));
            }
            QCOMPARE(loads, loadLines);
            QCOMPARE(unloads, unloadLines);
            QCOMPARE(shared, 4);
            QVERIFY(f.column(id, u"LastDoRead"_s).isValid());
            QVERIFY(f.column(id, u"LastDoWrite"_s).isValid());
            QVERIFY(QFile::exists(f.file(u"exchange/"_s) + code + u"1.zip"_s));
        }
    }
};

QTEST_MAIN(TestCompositeJobs)
#include "TestCompositeJobs.moc"
