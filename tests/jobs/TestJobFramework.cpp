/*
 * Starts load and unload jobs through the fixture's host and compares the complete log, along with
 * the retry counter of the schedule entry and the lists of running bases. A test sets options and
 * files, adds a base and perhaps an entry, starts the job and calls runIdle before it looks at
 * anything. The jobs are made to stop early, by a missing 1C, base folder, transport, password or
 * connection, so the order of the checks shows in the log. In the expected lines "!" marks an
 * error and a name in braces the channel.
 */
#include "JobFixture.h"
#include "jobs/TryCounter.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A stand-in for nmcli: answers with the exit code in $dir/exit and records each call.
void installNmcli(const QString& dir, int exitCode)
{
    // The exit code is built into the script text. Each call becomes one line in the "calls" file
    // beside the script, with a blank after every argument, which is why the expected calls end in
    // a blank before the line feed.
    JobFixture::writeFile(dir + u"/nmcli"_s,
        "#!/bin/sh\nprintf '%s ' \"$@\" >> \"$(dirname \"$0\")/calls\"\necho >> \"$(dirname "
        "\"$0\")/calls\"\nexit "
            + QByteArray::number(exitCode) + "\n");
    // Without the execute permission a search through PATH would not run the script.
    QFile::setPermissions(
        dir + u"/nmcli"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

class TestJobFramework : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tryCounter()
    {
        JobFixture f;
        const qint32 base = f.addBase(f.folderBase(u"Склад"_s, f.file(u"base"_s)));
        // The second argument is the number of tries already used, so one increase takes this
        // entry from 2 to 3.
        const qint32 entry = f.addEntry(base, 2);
        const qint32 other = f.addEntry(base, 1);
        TryCounter::increase(entry);
        QCOMPARE(f.tryUsed(entry), 3);
        TryCounter::reset(entry);
        QCOMPARE(f.tryUsed(entry), 0);
        // -1 stands for a start without a schedule entry. Both calls must leave the existing rows
        // alone, which the untouched 1 of the other entry confirms.
        TryCounter::increase(-1);
        TryCounter::reset(-1);
        QCOMPARE(f.tryUsed(other), 1);
        // A missing entry counts from zero, and nothing is created.
        TryCounter::increase(other + 100);
        QSqlQuery count = Database::run(u"SELECT COUNT(*) FROM `sync_times`"_s);
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 2);
    }

    void duplicateStartIsRefusedSilently()
    {
        JobFixture f;
        const qint32 base = f.addBase(f.folderBase(u"Склад"_s, f.file(u"base"_s)));
        const qint32 entry = f.addEntry(base, 0);
        // Fills the three lists by hand, as though jobs for this base were already running, so
        // each of the starts below meets its own duplicate.
        QVERIFY(f.host->lists().tryAdd(RunList::Rec, base));
        QVERIFY(f.host->lists().tryAdd(RunList::Send, base));
        QVERIFY(f.host->lists().tryAdd(RunList::Auto, base));
        f.host->lists().recordReceivedCode(base, u"A01"_s);
        f.host->startLoad(base, entry);
        f.host->startUnload(base, false, entry);
        f.host->startLoadUnload(base, false, entry);
        QVERIFY(f.runIdle());
        QCOMPARE(f.lines(), QStringList());
        // A refused start is not a failed try and must not use one up.
        QCOMPARE(f.tryUsed(entry), 0);
        // The places belong to the jobs that took them. A refused start that cleaned up after
        // itself would free them too early.
        for (RunList list : { RunList::Rec, RunList::Send, RunList::Auto })
            QCOMPARE(f.host->lists().ids(list), QList<qint32> { base });
        // The received code also belongs to the running job and has to survive.
        QCOMPARE(f.host->lists().receivedCodes().size(), 1);
    }

    void baseWithoutRowWritesOnlyTheExitLine()
    {
        JobFixture f;
        const qint32 base = f.addBase(f.folderBase(u"Склад"_s, f.file(u"base"_s)));
        const qint32 entry = f.addEntry(base, 1);
        // No base has this id, so there is no name to show and the log prefix is an empty "[]".
        f.host->startLoad(base + 50, entry);
        QVERIFY(f.runIdle());
        f.host->startUnload(base + 50, false, entry);
        QVERIFY(f.runIdle());
        QCOMPARE(f.lines(),
            (QStringList { u"[] - Выход с процесса загрузки"_s, u"[] - Выход с процесса выгрузки"_s }));
        // The counter is neither raised nor reset when the base is missing.
        QCOMPARE(f.tryUsed(entry), 1);
        // Even this shortest path has to give back its place in the lists, or the base could not
        // be started again.
        QVERIFY(f.host->listsEmpty());
    }

    void preconditions_data()
    {
        QTest::addColumn<bool>("load");
        QTest::addColumn<bool>("oneSExists");
        QTest::addColumn<QStringList>("expected");
        // The folder source is missing too: a one-code load goes on with what lies in place.
        const QString notFound = u"![Склад] - Ошибка! Файл \"%1\" не найден. {Local}"_s;
        // %1 and %2 stand for the archive and base paths, which depend on the fixture's folder and
        // are filled in by the test body.
        QTest::newRow("load, 1C missing")
            << true << false
            << QStringList { u"[Склад] - Вход в процесс загрузки"_s, notFound,
                   u"![Склад] - Ошибка! 1С не найдено!"_s, u"[Склад] - Выход с процесса загрузки"_s };
        QTest::newRow("load, base folder missing")
            << true << true
            << QStringList { u"[Склад] - Вход в процесс загрузки"_s, notFound,
                   u"![Склад] - Ошибка! Не правильный путь (%2) к информационной базе!"_s,
                   u"[Склад] - Выход с процесса загрузки"_s };
        QTest::newRow("unload, 1C missing")
            << false << false
            << QStringList { u"[Склад] - Вход в процесс выгрузки"_s, u"![Склад] - Ошибка! 1С не найдено!"_s,
                   u"[Склад] - Выход с процесса выгрузки"_s };
        QTest::newRow("unload, base folder missing")
            << false << true
            << QStringList { u"[Склад] - Вход в процесс выгрузки"_s,
                   u"![Склад] - Ошибка! Не правильный путь (%2) к информационной базе!"_s,
                   u"[Склад] - Выход с процесса выгрузки"_s };
    }

    void preconditions()
    {
        QFETCH(bool, load);
        QFETCH(bool, oneSExists);
        QFETCH(QStringList, expected);
        JobFixture f;
        const QString oneS = f.file(u"1cv7/1cv7.exe"_s);
        // The file just has to exist. The job stops at the missing base folder before 1C would be
        // launched.
        if (oneSExists)
            JobFixture::writeFile(oneS, "#!/bin/sh\n");
        // The path is set in both cases, so "1C missing" means a path that leads to no file, not
        // an empty setting.
        f.setOptions([&](MainOptions& o) { o.pathTo1C = oneS; });
        // The base folder is missing in all four rows. When 1C is missing as well, just that is
        // reported, which fixes the order of the two checks.
        BaseRecord record = f.folderBase(u"Склад"_s, f.file(u"нет такой базы"_s));
        record.recLocalFilename = f.file(u"in/A011.zip"_s);
        record.recDir = f.file(u"got/"_s);
        const qint32 base = f.addBase(record);
        const qint32 entry = f.addEntry(base, 0);
        if (load)
            f.host->startLoad(base, entry);
        else
            f.host->startUnload(base, false, entry);
        QVERIFY(f.runIdle());
        for (QString& line : expected)
            line = line.replace(u"%1"_s, record.recLocalFilename).replace(u"%2"_s, record.oneSPath);
        QCOMPARE(f.lines(), expected);
        // A failed job counts as a try: the entry goes from 0 to 1.
        QCOMPARE(f.tryUsed(entry), 1);
        // The time of the last load or unload is recorded for a success alone, so the column is
        // still null.
        QVERIFY(!f.column(base, load ? u"LastDoRead"_s : u"LastDoWrite"_s).isValid());
        QVERIFY(f.host->balloons().isEmpty());
        QVERIFY(f.host->soundTicks().isEmpty());
        QVERIFY(f.host->listsEmpty());
    }

    void stopFileIsRemovedAsADetail_data()
    {
        QTest::addColumn<bool>("load");
        QTest::addColumn<bool>("detail");
        QTest::newRow("load") << true << true;
        QTest::newRow("unload") << false << true;
        // Without details the line is left out, but the file must be removed all the same.
        QTest::newRow("unload, no details") << false << false;
    }

    void stopFileIsRemovedAsADetail()
    {
        QFETCH(bool, load);
        QFETCH(bool, detail);
        JobFixture f;
        f.setOptions([&](MainOptions& o) { o.detailMes = detail; });
        BaseRecord record = f.folderBase(u"Склад"_s, f.file(u"base"_s));
        record.recMailFTP = 1; // not in this build: the load ends right after the stop file
        const QString stop = f.file(u"base/MeridexStop"_s);
        // An empty file is enough: its presence is the signal, not its content.
        JobFixture::writeFile(stop, QByteArray());
        const qint32 base = f.addBase(record);
        if (load)
            f.host->startLoad(base, -1);
        else
            f.host->startUnload(base, false, -1);
        QVERIFY(f.runIdle());
        QVERIFY(!QFile::exists(stop));
        QStringList expected { load ? u"[Склад] - Вход в процесс загрузки"_s
                                    : u"[Склад] - Вход в процесс выгрузки"_s };
        if (detail)
            expected.append(u"[Склад] - Удаляем стоп-файл \""_s + stop + u'"');
        // The mail setting concerns receiving, so it stops the load, while the unload goes on to
        // the 1C check and fails there.
        expected.append(load
                ? u"![Склад] - Ошибка! Получение архива по почте в этой сборке пока недоступно. {Mail}"_s
                : u"![Склад] - Ошибка! 1С не найдено!"_s);
        expected.append(
            load ? u"[Склад] - Выход с процесса загрузки"_s : u"[Склад] - Выход с процесса выгрузки"_s);
        QCOMPARE(f.lines(), expected);
    }

    void transportsNotInThisBuild_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<QString>("line");
        // The number is the value of recMailFTP: 1 selects mail and 2 FTP.
        QTest::newRow("mail")
            << 1 << u"![Офис] - Ошибка! Получение архива по почте в этой сборке пока недоступно. {Mail}"_s;
        QTest::newRow("FTP")
            << 2 << u"![Офис] - Ошибка! Получение архива по FTP в этой сборке пока недоступно. {FTP}"_s;
    }

    void transportsNotInThisBuild()
    {
        QFETCH(int, transport);
        QFETCH(QString, line);
        JobFixture f;
        BaseRecord record = f.folderBase(u"Офис"_s, f.file(u"base"_s));
        record.recMailFTP = transport;
        const qint32 base = f.addBase(record);
        f.host->startLoad(base, -1);
        QVERIFY(f.runIdle());
        // The load ends at the transport. No line about 1C follows, although none is set up here.
        QCOMPARE(f.lines(),
            (QStringList {
                u"[Офис] - Вход в процесс загрузки"_s, line, u"[Офис] - Выход с процесса загрузки"_s }));
    }

    void damagedPasswordEndsTheJob()
    {
        JobFixture f;
        BaseRecord record = f.folderBase(u"Офис"_s, f.file(u"base"_s));
        // The connection password is needed because the job would dial by itself.
        record.autoConn = true;
        const qint32 base = f.addBase(record);
        f.damagePassword(base, u"OneSPsw"_s);
        f.damagePassword(base, u"ConnPsw"_s);
        f.damagePassword(base, u"SendPsw"_s); // not needed by a folder transport
        const qint32 entry = f.addEntry(base, 0);
        f.host->startUnload(base, false, entry);
        QVERIFY(f.runIdle());
        // Both unreadable passwords are reported in one run, so the user can enter them together.
        // The job then ends before it looks for 1C.
        QCOMPARE(f.lines(),
            (QStringList { u"[Офис] - Вход в процесс выгрузки"_s,
                u"![Офис] - Ошибка! Не удается расшифровать сохраненный пароль пользователя 1С. "
                u"Введите его заново в настройках обмена."_s,
                u"![Офис] - Ошибка! Не удается расшифровать сохраненный пароль подключения. "
                u"Введите его заново в настройках обмена."_s,
                u"[Офис] - Выход с процесса выгрузки"_s }));
        QCOMPARE(f.tryUsed(entry), 1);
    }

    void dialUp_data()
    {
        QTest::addColumn<int>("nmcliExit");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("calls");
        // After a successful dial the line is hung up even though the transfer failed. The hang-up
        // uses its own connection name, "Другое", not the one that was dialled.
        QTest::newRow("connected")
            << 0
            << QStringList { u"[Офис] - Вход в процесс загрузки"_s,
                   u"[Офис] - Попытка дозвониться на Провайдер"_s, u"[Офис] - Дозвонились..."_s,
                   u"![Офис] - Ошибка! Получение архива по FTP в этой сборке пока недоступно. {FTP}"_s,
                   u"[Офис] - Отключаем подключение к интернету"_s, u"[Офис] - Выход с процесса загрузки"_s }
            << u"connection up id Провайдер passwd-file X \nconnection down id Другое \n"_s;
        // Any transfer would need the connection, so a refused dial skips it, and there is nothing
        // to hang up.
        QTest::newRow("refused: no transfer, no hang-up")
            << 4
            << QStringList { u"[Офис] - Вход в процесс загрузки"_s,
                   u"[Офис] - Попытка дозвониться на Провайдер"_s,
                   u"![Офис] - Ошибка! Не получается дозвониться."_s,
                   u"[Офис] - Выход с процесса загрузки"_s }
            << u"connection up id Провайдер passwd-file X \n"_s;
    }

    void dialUp()
    {
        QFETCH(int, nmcliExit);
        QFETCH(QStringList, expected);
        QFETCH(QString, calls);
        JobFixture f;
        const QString bin = f.file(u"bin"_s);
        installNmcli(bin, nmcliExit);
        const QByteArray savedPath = qgetenv("PATH");
        // The stub's folder goes first, so it is found ahead of a real nmcli on the machine. The
        // rest of PATH stays, because the script itself calls dirname.
        qputenv("PATH", QFile::encodeName(bin) + ':' + savedPath);
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        BaseRecord record = f.folderBase(u"Офис"_s, f.file(u"base"_s));
        record.recMailFTP = 2;
        record.autoConn = true;
        record.autoConnName = u"Провайдер"_s;
        record.connPsw = u"dial-secret"_s;
        record.autoDisConn = true;
        record.autoDisConnName = u"Другое"_s;
        const qint32 base = f.addBase(record);
        f.host->startLoad(base, -1);
        QVERIFY(f.runIdle());
        // The environment is shared by the whole process, so PATH is put back for the tests that
        // follow.
        qputenv("PATH", savedPath);
        QCOMPARE(f.lines(), expected);
        QFile file(bin + u"/calls"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString recorded = QString::fromUtf8(file.readAll());
        // The password travels in a file whose path is not known beforehand, so the path is
        // replaced by X. The comparison also shows that "dial-secret" is not among the arguments,
        // where other processes could read it.
        recorded.replace(QRegularExpression(u"passwd-file \\S+"_s), u"passwd-file X"_s);
        QCOMPARE(recorded, calls);
    }

    void loadThenUnloadRespectsUnloadOnlyIfLoaded_data()
    {
        QTest::addColumn<bool>("onlyIfLoaded");
        QTest::addColumn<int>("tryUsed");
        // The entry starts at 2 and the failed load raises it to 3. With the flag set the job ends
        // there; without it the unload follows and the counter ends at 0, although the unload
        // fails too.
        QTest::newRow("only if loaded: no unload, counter stays raised") << true << 3;
        QTest::newRow("always: the failed unload runs, counter reset") << false << 0;
    }

    void loadThenUnloadRespectsUnloadOnlyIfLoaded()
    {
        QFETCH(bool, onlyIfLoaded);
        QFETCH(int, tryUsed);
        JobFixture f;
        const qint32 base = f.addBase(f.folderBase(u"Склад"_s, f.file(u"base"_s)));
        const qint32 entry = f.addEntry(base, 2);
        f.host->startLoadUnload(base, onlyIfLoaded, entry);
        QVERIFY(f.runIdle());
        // No source file is configured, so the message quotes an empty name. The load still goes
        // on to the 1C check.
        QStringList expected { u"[Склад] - Вход в процесс загрузки"_s,
            u"![Склад] - Ошибка! Файл \"\" не найден. {Local}"_s, u"![Склад] - Ошибка! 1С не найдено!"_s,
            u"[Склад] - Выход с процесса загрузки"_s };
        if (!onlyIfLoaded)
            expected << u"[Склад] - Вход в процесс выгрузки"_s << u"![Склад] - Ошибка! 1С не найдено!"_s
                     << u"[Склад] - Выход с процесса выгрузки"_s;
        QCOMPARE(f.lines(), expected);
        QCOMPARE(f.tryUsed(entry), tryUsed);
        // Neither outcome counts as a completed exchange, so the LastDo column stays null.
        QVERIFY(!f.column(base, u"LastDo"_s).isValid());
        QVERIFY(f.host->listsEmpty());
    }

    void allBasesRunInNameOrderOneAtATime_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("load") << 0;
        QTest::newRow("unload") << 1;
        QTest::newRow("load then unload") << 2;
    }

    void allBasesRunInNameOrderOneAtATime()
    {
        QFETCH(int, mode);
        JobFixture f;
        // The bases are added out of order, so running them by id would give Б, А, В and fail the
        // comparison.
        for (const QString& name : { u"Б"_s, u"А"_s, u"В"_s }) {
            BaseRecord record = f.folderBase(name, f.file(name));
            // Receiving by mail ends each load after one known error, which keeps the expected log
            // short.
            record.recMailFTP = 1;
            record.sendMailFTP = 1;
            f.addBase(record);
        }
        f.host->startAll(mode);
        QVERIFY(f.runIdle());
        QStringList expected;
        for (const QString& name : { u"А"_s, u"Б"_s, u"В"_s }) {
            const QString prefix = u'[' + name + u"] - "_s;
            // Mode 0 expects the load lines, mode 1 the unload lines and mode 2 both, which makes
            // 18 lines for three bases. Each base finishes its load and unload before the next one
            // enters; jobs running side by side would mix the lines.
            if (mode != 1)
                expected << prefix + u"Вход в процесс загрузки"_s
                         << u'!' + prefix
                        + u"Ошибка! Получение архива по почте в этой сборке пока недоступно. {Mail}"_s
                         << prefix + u"Выход с процесса загрузки"_s;
            if (mode != 0)
                expected << prefix + u"Вход в процесс выгрузки"_s
                         << u'!' + prefix + u"Ошибка! 1С не найдено!"_s
                         << prefix + u"Выход с процесса выгрузки"_s;
        }
        QCOMPARE(f.lines(), expected);
        QVERIFY(f.host->listsEmpty());
    }
};

// The jobs need no window, so a plain core application is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestJobFramework)
#include "TestJobFramework.moc"
