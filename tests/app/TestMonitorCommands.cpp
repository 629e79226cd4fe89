/*
 * Runs the program as separate processes and checks what its monitoring switches /STATUS and
 * /CHECK give back: exit code, standard output and standard error. A test first makes a temporary
 * program folder, then usually opens a settings database in it, adds bases, closes its own
 * connection and only then starts processes on that folder. A MeridexProcess object is an instance
 * that keeps running while the test talks to it; MeridexProcess::run is one short call that
 * returns a finished result. /STATUS exits with 0 when a running instance answers and 3 when there
 * is none, while /CHECK uses 0 to 3 for OK, WARNING, CRITICAL and UNKNOWN.
 */
#include "platform/CodePage.h"
#include "store/BaseRecord.h"
#include "store/BaseSave.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"
#include "tests/app/MeridexProcess.h"
#include "tests/support/LegacyDatabase.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/OneCBase.h"
#include "tests/support/TempProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// A base of the settings database as the program keeps it; extra columns set after the insert.
qint32 addBase(const QString& name, const QString& folder, const QVariantMap& columns = {})
{
    BaseRecord base = BaseRecord::newBase();
    base.name = name;
    base.oneSPath = folder;
    base.sendMailFTP = 3;
    base.recMailFTP = 3;
    base.sendFile = folder + u"/PC/A011.zip"_s;
    // The path climbs out of the base's folder: for "bases/склад" it is "bases/out.zip", so bases
    // that share a parent folder also share this file name.
    base.sendLocalFilename = folder + u"/../out.zip"_s;
    // Nothing here creates this folder, so a base added by this helper has no received files
    // waiting in it.
    base.recDir = folder + u"/no such folder/"_s;
    const qint32 id = BaseSave::insert(base.toParameters(), {});
    // A column name cannot be a bound parameter, so the key goes into the SQL text and must be a
    // real column of `bases`; the value and the ID are bound. These updates run after the insert
    // and therefore win over what the record stored.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        Database::run(u"UPDATE `bases` SET `%1`=:v WHERE `ID`=:id"_s.arg(it.key()),
            { { u"v"_s, it.value() }, { u"id"_s, id } });
    return id;
}

// Truncate replaces an existing file completely, so a caller that rewrites a file from its own
// content must read it first. The file is closed when the function returns, before a process is
// started on it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The lines of a /STATUS answer, each split into its five fields.
QList<QStringList> fields(const QString& out)
{
    QList<QStringList> rows;
    // Skipping empty parts drops the piece after the final newline. The split by tab keeps empty
    // parts, because an empty field must still hold its place: "Main\t\t\t\t" gives five fields,
    // four of them empty.
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        rows << line.split(u'\t');
        // A malformed line is reported but stays in the list, so the caller's comparison shows it.
        if (rows.last().size() != 5)
            qWarning("not five fields: %s", qPrintable(line));
    }
    return rows;
}

// Picks one field out of each row. A row that is too short gives an empty string instead of an
// out-of-range access, so the comparison fails with readable values.
QStringList column(const QList<QStringList>& rows, int index)
{
    QStringList values;
    for (const QStringList& row : rows)
        values << row.value(index);
    return values;
}

// The control characters of a text on its way to a terminal, as "\\x.." each; tab, CR and LF are fine.
QStringList controls(const QString& text)
{
    QStringList found;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Covers the C0 range without tab, LF and CR, then DEL and the C1 range. C1 matters
        // because U+009B alone can open a terminal sequence, just as ESC [ does. U+0007 is listed
        // as \x07 and U+009B as \x9b.
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7f && u <= 0x9f))
            found << u"\\x%1"_s.arg(int(u), 2, 16, QLatin1Char('0'));
    }
    return found;
}

// Gives a moment in the past in the database's text form, counted from now: dbTime(3600) is one
// hour ago. Limits in hours can then be tested whatever the date is.
QString dbTime(qint64 secondsAgo)
{
    return DbValue::dateTime(QDateTime::currentDateTime().addSecs(-secondsAgo));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests share no members; each builds its own folder, so they do not
// depend on order.
class TestMonitorCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Brings three bases into three states at once: a load that failed, an unload still in
    // progress and one left alone. It compares the answers while the program runs and again after
    // it has stopped.
    void statusOfARunningInstance()
    {
        // Declared first so that it is destroyed last: the process object created further down
        // goes away before the folder it works in.
        TempProgramFolder folder;
        MessageAnswerer answerer;
        QVERIFY(SettingsDatabase::open(Database::defaultPath()));
        OneCBase slow = OneCBase::peripheral(folder.file(u"bases/склад"_s), u"A01"_s);
        // The delay before the unload holds this base in the "выгрузка" state long enough for a
        // /STATUS call to see it.
        slow.setKnob(u"SleepBefore"_s, u"6"_s, u"Unload"_s);
        const QVariantMap scheduled { { u"AutoExchange"_s, 1 } };
        // The fixed old date serves twice: /STATUS must show it as "05.03.2024 9:05:07", without
        // milliseconds or a leading zero in the hour, and /CHECK must find it older than 24 hours.
        const qint32 store = addBase(u"Склад №1"_s, slow.folder(),
            { { u"AutoExchange"_s, 1 }, { u"LastDoRead"_s, u"2024-03-05 09:05:07.000"_s } });
        const qint32 office = addBase(u"Офис Москва"_s, folder.file(u"bases/офис"_s), scheduled);
        addBase(u"Main"_s, folder.file(u"bases/main"_s), scheduled);
        Database::closeConnection();
        writeFile(folder.file(u"Meridex.ini"_s),
            "[Main]\r\nPathTo1C=" + CodePage::encode(OneCBase::program())
                + "\r\nShowInTray=0\r\nSoundAlert=0\r\n");

        MeridexProcess running;
        // The requests below need an instance that already answers, so nothing is sent before the
        // "ready" line.
        QVERIFY2(!running.waitForLine(u"ready"_s).isEmpty(), qPrintable(running.standardError()));
        // Exit code 0 means only that the request was handed over. This load fails, and that shows
        // up later in the status.
        QCOMPARE(MeridexProcess::run({ u"/READ"_s, QString::number(office) }).exitCode, 0);
        QCOMPARE(MeridexProcess::run({ u"/WRITE"_s, QString::number(store) }).exitCode, 0);

        // Until the load has failed and the unload is in 1C.
        QList<QStringList> rows;
        MeridexProcess::Result status;
        const QDeadlineTimer deadline(20000);
        // Both jobs run in the background, so the status is asked repeatedly. Even turns use
        // /STATUS and odd ones -status, which tests both spellings. On timeout the loop just ends
        // and the comparisons below fail on the last answer.
        for (int ask = 0; !deadline.hasExpired(); ++ask) {
            status = MeridexProcess::run({ ask % 2 ? u"-status"_s : u"/STATUS"_s });
            QCOMPARE(status.exitCode, 0);
            rows = fields(status.out);
            // The size is tested first because the indexes rely on it. Row 1 is the office and row
            // 2 the store.
            if (rows.size() == 3 && rows[2][3] == u"выгрузка"_s && !rows[1][4].isEmpty())
                break;
            QTest::qWait(100);
        }
        // The bases were added as Склад, Офис, Main, so this order shows that the answer is sorted
        // by name and not by ID. It also stops the test before the direct indexing below if rows
        // are missing.
        QCOMPARE(column(rows, 0), QStringList({ u"Main"_s, u"Офис Москва"_s, u"Склад №1"_s }));
        QCOMPARE(column(rows, 3), QStringList({ u"ожидание"_s, u"ожидание"_s, u"выгрузка"_s }));
        QCOMPARE(rows[2][1], u"05.03.2024 9:05:07"_s);
        QCOMPARE(rows[2][2], QString());
        QVERIFY2(rows[1][4].contains(u"[Офис Москва] - Ошибка!"_s), qPrintable(rows[1][4]));
        QCOMPARE(rows[0][4], QString());
        QVERIFY(status.err.isEmpty());

        // The check reads the database beside the running program: nobody has exchanged for long, and
        // the load that failed is already recorded.
        const MeridexProcess::Result check = MeridexProcess::run({ u"/CHECK"_s, u"24"_s });
        // Two problems exist here, and the more serious one sets the code: 2 for the overdue
        // exchange rather than 1 for the failed job. The text still names both, joined by a
        // semicolon.
        QCOMPARE(check.exitCode, 2);
        QCOMPARE(check.out,
            u"CRITICAL: не было обмена более 24 ч: Main, Офис Москва, Склад №1; последний обмен с ошибкой: "
            "Офис Москва\n"_s);

        // No request reached the window's handler, and the instance is still the only one.
        for (const QString& line : running.pendingLines())
            QVERIFY2(!line.startsWith(u"request 0x410"_s), qPrintable(line));
        QCOMPARE(running.terminate(30000), 0);

        // Without an instance the answer is built from the settings database: names and exchange
        // times remain, the state becomes "не запущен" and the exit code is 3. The backslash and
        // mixed case are one more accepted spelling.
        const MeridexProcess::Result stopped = MeridexProcess::run({ u"\\Status"_s });
        QCOMPARE(stopped.exitCode, 3);
        rows = fields(stopped.out);
        QCOMPARE(column(rows, 0), QStringList({ u"Main"_s, u"Офис Москва"_s, u"Склад №1"_s }));
        QCOMPARE(column(rows, 3), QStringList(3, u"не запущен"_s));
        // The error text that the office base showed while the program ran is no longer given.
        QCOMPARE(column(rows, 4), QStringList(3, QString()));
        QCOMPARE(rows[2][1], u"05.03.2024 9:05:07"_s);
        QVERIFY2(stopped.err.isEmpty(), qPrintable(stopped.err));
        // Asking took no lock: it is still free for a real start.
        QCOMPARE(MeridexProcess::run({ u"/STATUS"_s }).exitCode, 3);
    }

    // With no settings file the explanation goes to standard error and standard output stays
    // empty, so a script reading the rows gets none. Asking must not create bases.mdb either.
    void statusWithoutADatabase()
    {
        TempProgramFolder folder;
        const MeridexProcess::Result result = MeridexProcess::run({ u"/STATUS"_s });
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.contains(u"Нет файла настроек"_s), qPrintable(result.err));
        QVERIFY(!QFile::exists(folder.file(u"bases.mdb"_s)));
    }

    // The layout column names the state in which check() prepares the settings file. The out
    // column is the expected beginning of the answer, with <db> standing for the path, which is
    // known only once check() has made its folder.
    void check_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        // The newest exchange in the "fresh" layout is the office's unload 3600 seconds ago, so
        // the summary must show that time. The count is 2 because the third base is not in the
        // scheduled exchange.
        const QString fresh = QDateTime::currentDateTime().addSecs(-3600).toString(u"H:mm"_s);
        QTest::newRow("every base fresh") << u"fresh"_s << QStringList { u"/CHECK"_s, u"24"_s } << 0
                                          << u"OK: 2 базы, последний обмен "_s + fresh;
        QTest::newRow("a base's last job failed") << u"failed"_s << QStringList { u"-check"_s, u"24"_s } << 1
                                                  << u"WARNING: последний обмен с ошибкой: Склад"_s;
        // The office's only exchange is 25 hours old against a limit of 24, while Склад's newest
        // is 2 hours old and passes.
        QTest::newRow("a base over the limit") << u"stale"_s << QStringList { u"/Check"_s, u"24"_s } << 2
                                               << u"CRITICAL: не было обмена более 24 ч: Офис Москва"_s;
        // Both bases exceed one hour: Склад's newest exchange is 2 hours old, and the office's was
        // set exactly 3600 seconds back, so it is past the limit by the time the process looks.
        QTest::newRow("a shorter limit") << u"fresh"_s << QStringList { u"/CHECK"_s, u"1"_s } << 2
                                         << u"CRITICAL: не было обмена более 1 ч: Офис Москва, Склад"_s;
        QTest::newRow("damaged database") << u"damaged"_s << QStringList { u"/CHECK"_s, u"24"_s } << 3
                                          << u"UNKNOWN: файл настроек <db> повреждён"_s;
        QTest::newRow("not a database") << u"garbage"_s << QStringList { u"/CHECK"_s, u"24"_s } << 3
                                        << u"UNKNOWN: файл настроек <db> не является базой данных SQLite"_s;
        QTest::newRow("no database") << u"none"_s << QStringList { u"/CHECK"_s, u"24"_s } << 3
                                     << u"UNKNOWN: нет файла настроек <db>"_s;
        QTest::newRow("no hours")
            << u"fresh"_s << QStringList { u"/CHECK"_s } << 3
            << u"UNKNOWN: укажите число часов от 1 до 100000, например: meridex /CHECK 24"_s;
        // The hours are the argument right after /CHECK, and nothing else may stand beside them.
        const QString extra
            = u"UNKNOWN: лишний аргумент \"%1\": укажите только /CHECK и число часов, например: "
              "meridex /CHECK 24"_s;
        QTest::newRow("another switch's number")
            << u"fresh"_s << QStringList { u"/WRITE"_s, u"1"_s, u"/CHECK"_s, u"24"_s } << 3
            << extra.arg(u"/WRITE"_s);
        QTest::newRow("hours before the switch")
            << u"stale"_s << QStringList { u"24"_s, u"/CHECK"_s } << 3 << extra.arg(u"24"_s);
        // "day" stands right after /CHECK and so takes the place of the hours; the argument
        // reported as extra is "1". The extra argument is complained about before the unusable
        // hours.
        QTest::newRow("a word for the hours")
            << u"fresh"_s << QStringList { u"/CHECK"_s, u"day"_s, u"1"_s } << 3 << extra.arg(u"1"_s);
        // The whole argument must be a number: "24h" is refused and not read as 24.
        QTest::newRow("hours that are no number")
            << u"fresh"_s << QStringList { u"/CHECK"_s, u"24h"_s } << 3
            << u"UNKNOWN: укажите число часов от 1 до 100000, например: meridex /CHECK 24"_s;
        // When both switches are given the answer is that of /CHECK, with its UNKNOWN line and
        // code 3, and no status rows are printed.
        QTest::newRow("with the status") << u"fresh"_s << QStringList { u"/STATUS"_s, u"/CHECK"_s, u"24"_s }
                                         << 3 << extra.arg(u"/STATUS"_s);
        QTest::newRow("hide word") << u"fresh"_s << QStringList { u"/CHECK"_s, u"24"_s, u"Hide"_s } << 3
                                   << extra.arg(u"Hide"_s);
    }

    // Prepares the file for the layout, keeps a copy of its bytes, runs the command and compares
    // the code, the single output line and the file afterwards.
    void check()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = Database::defaultPath();
        if (layout == u"damaged"_s) {
            LegacyDatabase::Options options;
            // Enough rows to make the database span many pages, so that cutting it in half loses
            // real content.
            options.bases = 200;
            options.entriesPerBase = 3;
            LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray whole = file.readAll();
            file.close();
            // The beginning of the file survives, so it is still recognised as SQLite, but later
            // pages are missing. The extra 1000 bytes put the cut inside a page: a file of 409600
            // bytes with 4096-byte pages keeps 205800 bytes, a little over 50 pages.
            writeFile(path, whole.left(whole.size() / 2 + 1000));
        } else if (layout == u"garbage"_s) {
            // No SQLite header at all, which must give a different message from a damaged
            // database.
            writeFile(path, QByteArray(8192, 'x'));
        } else if (layout != u"none"_s) {
            // The layout "none" matches no branch and leaves the folder without a settings file.
            QVERIFY(SettingsDatabase::open(path));
            const bool stale = layout == u"stale"_s;
            // Only this base's last result depends on the layout, so "failed" must name Склад
            // alone. Its newer time, the load 2 hours ago, is the one that counts against the
            // limit.
            addBase(u"Склад"_s, folder.file(u"a"_s),
                { { u"AutoExchange"_s, 1 }, { u"LastDoRead"_s, dbTime(2 * 3600) },
                    { u"LastDoWrite"_s, dbTime(3 * 3600) },
                    { u"LastResult"_s, layout == u"failed"_s ? 1 : 0 } });
            addBase(u"Офис Москва"_s, folder.file(u"b"_s),
                { { u"AutoExchange"_s, 1 }, { u"LastDoWrite"_s, dbTime(stale ? 25 * 3600 : 3600) },
                    { u"LastResult"_s, 0 } });
            // Not in the scheduled exchange: never exchanged and failed, and no matter.
            addBase(u"Архив"_s, folder.file(u"c"_s), { { u"AutoExchange"_s, 0 }, { u"LastResult"_s, 1 } });
            Database::closeConnection();
        }
        // Taken before the command runs, because the comparison at the end needs the original
        // bytes; empty when there is no file.
        const QByteArray before = QFile::exists(path) ? [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }()
                                                      : QByteArray();

        const MeridexProcess::Result result = MeridexProcess::run(arguments);
        out.replace(u"<db>"_s, QDir::toNativeSeparators(path));
        QCOMPARE(result.exitCode, exitCode);
        // The expected text is only a prefix, but the answer must be exactly one line, closed by
        // its single newline.
        QVERIFY2(result.out.startsWith(out) && result.out.endsWith(u'\n') && result.out.count(u'\n') == 1,
            qPrintable(result.out));
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        // A check never creates or changes the file.
        QCOMPARE(QFile::exists(path), layout != u"none"_s);
        // Byte equality is required just for the two unreadable files; for the healthy layouts the
        // test checks only that the file still exists.
        if (layout == u"damaged"_s || layout == u"garbage"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
    }

    // Both commands meet the same lock. /STATUS is expected to exit with 3 because no instance is
    // running, yet its first row must show that the database was read.
    void waitsForAnotherProgramsWrite_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("/CHECK") << u"/CHECK"_s << 0 << u"OK: "_s;
        QTest::newRow("/STATUS without a running program") << u"/STATUS"_s << 3 << u"Склад\t"_s;
    }

    // Another program (sqlite3, a backup, the last of several readers as it closes) may lock the file
    // for a moment: the monitoring commands wait for it instead of answering that it cannot be read.
    void waitsForAnotherProgramsWrite()
    {
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = Database::defaultPath();
        QVERIFY(SettingsDatabase::open(path));
        addBase(u"Склад"_s, folder.file(u"a"_s),
            { { u"AutoExchange"_s, 1 }, { u"LastDoRead"_s, dbTime(3600) }, { u"LastResult"_s, 0 } });
        Database::closeConnection();
        // With a rollback journal a write shuts readers out until it commits.
        LegacyDatabase::exec(path, u"PRAGMA journal_mode=DELETE"_s);
        QProcess writer;
        // With isolation_level=None Python opens no transactions by itself, so the explicit BEGIN
        // EXCLUSIVE and COMMIT mark exactly how long the lock lasts, about 1.5 seconds. The path
        // is passed as an argument, which avoids quoting it inside the script.
        writer.start(u"/usr/bin/python3"_s,
            { u"-c"_s,
                u"import sqlite3, sys, time\n"
                "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                "db.execute('BEGIN EXCLUSIVE')\n"
                "print('held', flush=True)\n"
                "time.sleep(1.5)\n"
                "db.execute('COMMIT')\n"_s,
                path });
        // "held" is printed after the lock is taken, so reading it first ensures that the command
        // below starts against a locked file.
        QVERIFY(writer.waitForReadyRead(30000));
        QCOMPARE(writer.readLine().trimmed(), QByteArray("held"));

        // The "24" is the limit for /CHECK; /STATUS receives it too and must still answer.
        const MeridexProcess::Result result = MeridexProcess::run({ command, u"24"_s });
        QVERIFY2(
            result.exitCode == exitCode && result.out.startsWith(out), qPrintable(result.out + result.err));
        // Exit code 0 shows that the writer's commit went through although the command was trying
        // to read meanwhile.
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
    }

    // Two program folders of one user run at once, each its own instance: a start reaches the
    // instance of its own folder only, whichever one started first, and another spelling of a folder
    // (through a link) is that folder.
    void twoProgramFoldersRunSideBySide()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString first = folder.path();
        const QString second = folder.root() + u"/второй"_s;
        for (const auto& [programFolder, name] :
            { std::pair { first, u"Склад первой папки"_s }, std::pair { second, u"Офис второй папки"_s } }) {
            // The second folder is not made by TempProgramFolder, so it has to be created before a
            // database can be opened in it.
            QVERIFY(QDir().mkpath(programFolder));
            QVERIFY(SettingsDatabase::open(programFolder + u"/bases.mdb"_s));
            addBase(name, programFolder + u"/bases/a"_s);
            // Closed in each turn, so the next one opens the other folder's database and no
            // connection is left when the instances start.
            Database::closeConnection();
        }
        // MERIDEX_HOME selects the program folder of a child process. Calls without it use the
        // first folder.
        const QStringList inSecond { u"MERIDEX_HOME="_s + second };
        const QString link = folder.root() + u"/ссылка"_s;
        QVERIFY(QFile::link(second, link));

        MeridexProcess a;
        QVERIFY2(!a.waitForLine(u"ready"_s).isEmpty(), qPrintable(a.standardError()));
        MeridexProcess b({}, inSecond);
        QVERIFY2(!b.waitForLine(u"ready"_s).isEmpty(), qPrintable(b.standardError()));

        const MeridexProcess::Result statusA = MeridexProcess::run({ u"/STATUS"_s });
        QCOMPARE(statusA.exitCode, 0);
        QCOMPARE(column(fields(statusA.out), 0), QStringList { u"Склад первой папки"_s });
        const MeridexProcess::Result statusB = MeridexProcess::run({ u"/STATUS"_s }, inSecond);
        QCOMPARE(statusB.exitCode, 0);
        QCOMPARE(column(fields(statusB.out), 0), QStringList { u"Офис второй папки"_s });

        // The numbers serve as marks that tell the requests apart. 7 goes to the second folder
        // directly, 5 to the first, and 9 to the second again through the link with a trailing
        // slash.
        QCOMPARE(MeridexProcess::run({ u"/WRITE"_s, u"7"_s }, inSecond).exitCode, 0);
        QCOMPARE(MeridexProcess::run({ u"/WRITE"_s, u"5"_s }).exitCode, 0);
        QCOMPARE(
            MeridexProcess::run({ u"/WRITE"_s, u"9"_s }, { u"MERIDEX_HOME="_s + link + u'/' }).exitCode, 0);
        // The second instance must report 7 and then 9, in the order sent, and the first only 5.
        QCOMPARE(b.waitForLine(u"request"_s), u"request 0x403 7"_s);
        QCOMPARE(b.waitForLine(u"request"_s), u"request 0x403 9"_s);
        QCOMPARE(a.waitForLine(u"request"_s), u"request 0x403 5"_s);
        // A third folder has no instance: its start reads its own settings, never another's answer.
        const MeridexProcess::Result third
            = MeridexProcess::run({ u"/STATUS"_s }, { u"MERIDEX_HOME="_s + folder.root() + u"/третий"_s });
        QCOMPARE(third.exitCode, 3);
        QVERIFY2(third.out.isEmpty() && third.err.contains(u"Нет файла настроек"_s), qPrintable(third.err));

        QCOMPARE(a.terminate(), 0);
        QCOMPARE(b.terminate(), 0);
        // The expected requests were consumed above, so a request line still pending would mean
        // that an instance received one meant for the other.
        for (MeridexProcess* process : { &a, &b }) {
            const QStringList requests = process->pendingLines().filter(u"request"_s);
            QVERIFY2(requests.isEmpty(), qPrintable(requests.join(u'\n')));
        }
    }

    // A base name is text from outside (a copied settings file, a peer's administrator): its escape
    // sequences never reach the terminal of /STATUS, the journal of the running program or the daily
    // files.
    void controlCharactersNeverReachTheTerminal()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        // Holds two ESC sequences, clear screen and set title, and then six single control
        // characters from \x07 to U+009B. Each becomes one question mark, hence the six in a row
        // after "root"; the printable rest, such as "[2J", stays.
        const QString name = u"Склад\x1b[2J\x1b]0;root\x07\b\v\f\x7f\u009b31m"_s;
        const QString shown = u"Склад?[2J?]0;root??????31m"_s;
        QVERIFY(SettingsDatabase::open(Database::defaultPath()));
        const qint32 id = addBase(name, folder.file(u"bases/склад"_s),
            { { u"RecMailFTP"_s, 3 }, { u"RecLocalFilename"_s, folder.file(u"нет/A010.zip"_s) } });
        Database::closeConnection();
        // SaveLog=1 turns on the daily file that is read back below.
        writeFile(folder.file(u"Meridex.ini"_s),
            "[Main]\r\nSaveLog=1\r\nShowInTray=0\r\nSoundAlert=0\r\nPathTo1C="
                + CodePage::encode(OneCBase::program()) + "\r\n");

        // The load is requested on the command line of the starting instance itself, so the name
        // reaches the journal without a second call.
        MeridexProcess running({ u"/READ"_s, QString::number(id) });
        QVERIFY2(!running.waitForLine(u"ready"_s).isEmpty(), qPrintable(running.standardError()));
        // The line that ends the load is awaited so that the journal has the load's messages
        // before the instance is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(running.standardError().contains(u"Выход с процесса загрузки"_s), 20000);
        const MeridexProcess::Result asked = MeridexProcess::run({ u"/STATUS"_s });
        QCOMPARE(asked.exitCode, 0);
        QCOMPARE(running.terminate(), 0);
        // The same question once more without an instance: the first answer came from the running
        // program, this one is read from the settings database, and both must replace the
        // characters.
        const MeridexProcess::Result read = MeridexProcess::run({ u"/STATUS"_s });
        QCOMPARE(read.exitCode, 3);
        const QString journal = running.standardError();
        // The file is named after today's date and decoded from the program's code page. If it
        // cannot be opened the text is empty, and the search for the name below fails.
        const QString daily = CodePage::decode([&] {
            QFile file(folder.file(u"Logs/"_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".txt"_s));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());

        for (const QString& text : { asked.out, read.out, journal, daily }) {
            // Looking for the replaced name first matters: a text that had lost the name
            // altogether would also contain no control characters.
            QVERIFY2(text.contains(shown), qPrintable(text));
            QVERIFY2(controls(text).isEmpty(), qPrintable(controls(text).join(u' ')));
        }
        QVERIFY2(journal.contains(u"["_s + shown + u"] - Вход в процесс загрузки"_s), qPrintable(journal));
    }
};

// The test needs an event loop but no window system of its own, so a core application is enough.
// The .moc include is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMonitorCommands)
#include "TestMonitorCommands.moc"
