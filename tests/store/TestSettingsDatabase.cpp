/*
 * Runs SettingsDatabase on real SQLite files: upgrades from older layouts, refusal of files that
 * are not whole databases, compaction beside other users of the file, and read-only places. A test
 * usually lays out a file with LegacyDatabase, opens it and then looks at the rows, the folder and
 * the messages that MessageAnswerer collected. Database keeps one connection that the helpers and
 * tests share, so a test closes it before it compares the bytes of a file it has opened. A Python
 * child process plays the other program where one is needed.
 */
#include "platform/PasswordProtector.h"
#include "store/CompactionGate.h"
#include "store/Database.h"
#include "store/RowReader.h"
#include "store/SettingsDatabase.h"
#include "tests/store/ReadOnlyPath.h"
#include "tests/support/FileLocks.h"
#include "tests/support/LegacyDatabase.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <sys/resource.h>

namespace {

// Column names with the affinity SQLite gives their declared type (I integer, T text, N numeric).
const char* const kBases
    = "ID:I Name:T AutoConn:N AutoConnName:T ConnLogin:T ConnPsw:T AutoDisConn:N AutoDisConnName:T "
      "OneSPath:T "
      "OneSLogin:T OneSPsw:T SendMailFTP:I SendHeader:T SendEmail:T SendSMTP:T SendPort:T SendAuth:N "
      "SendLogin:T SendPsw:T SendFile:T SendFTPHost:T SendFTPLogin:T SendFTPPsw:T SendFTPFile:T RecMailFTP:I "
      "RecPOP:T RecPort:T RecLogin:T RecPsw:T RecHeader:T RecDir:T RecDelFile:N RecOld:I RecFTPHost:T "
      "RecFtpLogin:T RecFTPPsw:T RecFTPFile:T AutoExchange:I LastDo:N "
      "RecFTPProxyType:I RecFTPProxyHost:T RecFTPProxyPort:I RecFTPProxyUser:T RecFTPProxyPsw:T "
      "SendFTPProxyType:I SendFTPProxyHost:T SendFTPProxyPort:I SendFTPProxyUser:T SendFTPProxyPsw:T "
      "RecMono:T BaseCode:T SendTLS:N LastDoRead:N LastDoWrite:N LastRecDate:N RecLocalFilename:T "
      "SendLocalFilename:T RecFTPPort:T SendFTPPort:T OneSTimeout:I RecHardFreeUsers:T RecCheckOldFile:T "
      "InjSend:T InjSendPath:T InjSendMask:T InjSendType:T InjSendExc:T InjRec:T InjRecPath:T InjRecExc:T "
      "RecTLS:I SendStartTLS:N LastResult:I LastResultAt:N RecFTPPassive:T SendFTPPassive:T RecFTPTLS:I "
      "SendFTPTLS:I";
// Time columns are N although their values are text such as '1899-12-30 09:30:00.000': numeric
// affinity leaves text that is not a number as it is.
const char* const kSyncTimes = "id:I Base_id:I Day:I Time:N Type:I try_count:I try_used:I WriteIfRead:N "
                               "Interval:I TimeBorder:T TimeBorderFrom:N TimeBorderTo:N";
const char* const kGd = "id:I name:T Auto:N Type:I Time:N Interval:I Period1:I Period2:I Start:N LastDo:N";
const char* const kGdItems = "id:I gd_id:I base_id:I ItemType:N Type:I WriteIfRead:N LastDo:N";
// Serves both file_shot and file_shot2, so a column added to one of the tables needs a second
// constant.
const char* const kFileShot = "id:I Base_id:I File:T DT:N Size:I";

QString affinity(const QString& declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return QStringLiteral("I");
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")))
        return QStringLiteral("T");
    // A column declared without a type has BLOB affinity, so the empty string must be caught
    // before the numeric fallback.
    if (type.contains(QLatin1String("BLOB")) || type.isEmpty())
        return QStringLiteral("B");
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return QStringLiteral("R");
    return QStringLiteral("N");
}

QString layout(const QString& table)
{
    QSqlQuery query = Database::run(QStringLiteral("PRAGMA table_info(`%1`)").arg(table));
    QStringList columns;
    while (query.next())
        columns << query.value(1).toString() + QLatin1Char(':') + affinity(query.value(2).toString());
    return columns.join(QLatin1Char(' '));
}

QStringList columnNames(const QString& table)
{
    QSqlQuery query = Database::run(QStringLiteral("PRAGMA table_info(`%1`)").arg(table));
    QStringList names;
    while (query.next())
        names << query.value(1).toString();
    return names;
}

// "parent.from>to update/delete" for each foreign key.
QStringList foreignKeys(const QString& table)
{
    // Fields 2 to 6 of a row are the parent table, the child column, the parent column and the
    // actions on update and on delete. One result is "bases.Base_id>ID CASCADE/CASCADE".
    QSqlQuery query = Database::run(QStringLiteral("PRAGMA foreign_key_list(`%1`)").arg(table));
    QStringList keys;
    while (query.next())
        keys << QStringLiteral("%1.%2>%3 %4/%5")
                    .arg(query.value(2).toString(), query.value(3).toString(), query.value(4).toString(),
                        query.value(5).toString(), query.value(6).toString());
    // Sorted, so that the expected lists need not follow the order in which SQLite reports the
    // keys.
    keys.sort();
    return keys;
}

// typeof:value of each named column of one row, so that 21 and '21' differ.
QStringList typedRow(const QString& table, const QString& key, int id, const QStringList& columns)
{
    // In SQL, joining text with NULL gives NULL, and coalesce prevents that: a NULL column reads
    // "null:" and an empty text reads "text:", so the two stay apart.
    QStringList parts;
    for (const QString& column : columns)
        parts << QStringLiteral("typeof(`%1`) || ':' || coalesce(`%1`, '')").arg(column);
    // The first arg() call fills %1 to %3 in one go and the second puts the id into the remaining
    // %4.
    QSqlQuery query = Database::run(QStringLiteral("SELECT %1 FROM `%2` WHERE `%3`=%4")
                                        .arg(parts.join(QStringLiteral(", ")), table, key)
                                        .arg(id));
    QStringList values;
    // Without a matching row the list stays empty, which fails a comparison with any expected
    // values.
    if (query.next()) {
        for (int i = 0; i < columns.size(); ++i)
            values << columns[i] + QLatin1Char('=') + query.value(i).toString();
    }
    return values;
}

// Everything a start could change: the schema and every row with its storage types.
QString snapshot()
{
    QString text;
    QSqlQuery schema
        = Database::run(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
    // The names come from sqlite_master, which also lists sqlite_sequence, the table where
    // AUTOINCREMENT keeps its counters. A start that inserted a row and deleted it again would
    // therefore still show.
    QStringList tables;
    while (schema.next()) {
        text
            += schema.value(0).toString() + QLatin1Char(' ') + schema.value(2).toString() + QLatin1Char('\n');
        if (schema.value(0).toString() == QLatin1String("table"))
            tables << schema.value(1).toString();
    }
    for (const QString& table : tables) {
        // A fixed row order makes two snapshots of the same data equal as text.
        QSqlQuery rows = Database::run(QStringLiteral("SELECT * FROM `%1` ORDER BY rowid").arg(table));
        while (rows.next()) {
            const QSqlRecord record = rows.record();
            for (int i = 0; i < record.count(); ++i)
                text += record.value(i).toString() + QLatin1Char('|');
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from the function they stand in. A failure here marks the test as
// failed, but the calling test goes on with its next line.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What a start leaves in the program folder, apart from the journal files of an open connection.
QStringList leftovers(const QString& folder)
{
    // Hidden files are listed as well, so a temporary file with a leading dot would be noticed.
    // Tests that expect no journal files either call entryList() themselves.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral("bases.mdb-wal"));
    names.removeAll(QStringLiteral("bases.mdb-shm"));
    return names;
}

// Another program with the database open: it answers each command line with "ok" (or the error).
const char* const kOtherProcess = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
for line in sys.stdin:
    words = line.split()
    try:
        if words[0] == 'read':
            db.execute('SELECT COUNT(*) FROM `gd`').fetchall()
        elif words[0] == 'begin':
            db.execute('BEGIN ' + ' '.join(words[1:]))
            db.execute('SELECT COUNT(*) FROM `gd`').fetchall()
        elif words[0] == 'write':
            for i in range(int(words[1])):
                db.execute("INSERT INTO `gd` (`name`) VALUES ('from the other program')")
        elif words[0] == 'commit':
            db.execute('COMMIT')
        elif words[0] == 'quit':
            db.close()
            print('ok', flush=True)
            break
        print('ok', flush=True)
    except Exception as e:
        print('error', e, flush=True)
)py";

// One command line goes in and one answer line comes out, so the two processes move in step. The
// script runs in autocommit mode, and a transaction begun with "begin" stays open over the
// following commands until "commit". "begin" also reads a table, because a DEFERRED transaction
// takes its read snapshot only at the first read.
class OtherProcess final
{
public:
    explicit OtherProcess(const QString& path)
    {
        m_process.start(
            QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QLatin1String(kOtherProcess), path });
    }
    // Without "quit" the script would go on waiting for input. Waiting after the kill makes sure
    // that its locks and open files are gone before the test's folder is removed.
    ~OtherProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // The script flushes after each answer, so a whole line arrives at once. The result is "ok",
    // or "error" with the exception's text, or, if the process ends or stays silent for 30
    // seconds, "no answer" with what it wrote to stderr.
    QString ask(const QByteArray& command)
    {
        m_process.write(command + '\n');
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return QStringLiteral("no answer: ") + QString::fromUtf8(m_process.readAllStandardError());
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

QString joined(const MessageAnswerer& answerer)
{
    return answerer.texts().join(QLatin1Char('\n'));
}

// Compares the open database with the constants above. It reads through the shared connection, so
// SettingsDatabase::open() must have succeeded before.
void verifyCurrentLayout()
{
    QCOMPARE(layout(QStringLiteral("bases")), QLatin1String(kBases));
    QCOMPARE(layout(QStringLiteral("sync_times")), QLatin1String(kSyncTimes));
    QCOMPARE(layout(QStringLiteral("gd")), QLatin1String(kGd));
    QCOMPARE(layout(QStringLiteral("gd_items")), QLatin1String(kGdItems));
    QCOMPARE(layout(QStringLiteral("file_shot")), QLatin1String(kFileShot));
    QCOMPARE(layout(QStringLiteral("file_shot2")), QLatin1String(kFileShot));

    const QString cascade = QStringLiteral(" CASCADE/CASCADE");
    QCOMPARE(foreignKeys(QStringLiteral("bases")), QStringList());
    QCOMPARE(foreignKeys(QStringLiteral("gd")), QStringList());
    QCOMPARE(foreignKeys(QStringLiteral("sync_times")),
        QStringList { QStringLiteral("bases.Base_id>ID") + cascade });
    // The expected order is that of foreignKeys(), sorted as text: the key to bases comes before
    // the one to gd.
    QCOMPARE(foreignKeys(QStringLiteral("gd_items")),
        (QStringList {
            QStringLiteral("bases.base_id>ID") + cascade, QStringLiteral("gd.gd_id>id") + cascade }));
    QCOMPARE(foreignKeys(QStringLiteral("file_shot")),
        QStringList { QStringLiteral("bases.Base_id>ID") + cascade });
    QCOMPARE(foreignKeys(QStringLiteral("file_shot2")),
        QStringList { QStringLiteral("bases.Base_id>ID") + cascade });

    // Every key counts up without reuse, so MAX(id) is the newest row.
    for (const char* table : { "bases", "sync_times", "gd", "gd_items", "file_shot", "file_shot2" }) {
        // table_info does not tell whether a key is AUTOINCREMENT, so the stored CREATE TABLE text
        // is searched for it.
        QSqlQuery sql = Database::run(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=:t"),
            { { QStringLiteral("t"), QLatin1String(table) } });
        QVERIFY(sql.next());
        QVERIFY2(sql.value(0).toString().contains(QLatin1String("PRIMARY KEY AUTOINCREMENT")), table);
    }
}

} // namespace

class TestSettingsDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void upgradeFromEachLayout_data()
    {
        QTest::addColumn<int>("lastStep");
        QTest::addColumn<bool>("ftpLocal");
        QTest::addColumn<bool>("wal");
        QTest::newRow("no file") << 0 << false << false;
        QTest::newRow("shipped file") << 1 << false << false;
        QTest::newRow("shipped file with RecFTPLocal, SendFTPLocal") << 1 << true << false;
        // The bound is the current step, so a step added later gets its own row without a change
        // here.
        for (int step = 2; step <= LegacyDatabase::kCurrentStep; ++step)
            QTest::addRow("after step %d", step) << step << false << false;
        // The program leaves its file in WAL mode.
        for (int step : { 1, 7, 10 })
            QTest::addRow("after step %d, WAL", step) << step << false << true;
    }

    void upgradeFromEachLayout()
    {
        QFETCH(int, lastStep);
        QFETCH(bool, ftpLocal);
        QFETCH(bool, wal);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        // At step 0 no file is laid out, and open() has to create it.
        if (lastStep > 0) {
            LegacyDatabase::Options options;
            options.ftpLocal = ftpLocal;
            options.wal = wal;
            options.bases = 2;
            options.entriesPerBase = 2;
            options.groupActions = 1;
            options.snapshotsPerBase = 1;
            LegacyDatabase::create(path, lastStep, options);
        }

        QVERIFY(SettingsDatabase::open(path));
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(joined(answerer)));
        verifyCurrentLayout();
        // No backup, copy or rollback journal may stay beside the file after an upgrade.
        QCOMPARE(leftovers(folder.path()), QStringList { QStringLiteral("bases.mdb") });

        if (lastStep > 0) {
            const QString home = QDir::homePath() + QLatin1Char('/');
            // Row 2 mixes values that the old file already had, such as the name and LastDo, with
            // those that the steps fill in. The types count as well: the FTP ports must be the
            // text 21, while OneSTimeout must be the integer 20.
            const QStringList filled {
                QStringLiteral("Name=text:База 2"),
                QStringLiteral("OneSPath=text:/bases/2"),
                QStringLiteral("RecMailFTP=integer:2"),
                QStringLiteral("LastDo=text:2023-01-02 03:04:05.000"),
                QStringLiteral("RecFTPProxyType=integer:0"),
                QStringLiteral("RecFTPProxyHost=null:"),
                QStringLiteral("RecFTPProxyPort=integer:3121"),
                QStringLiteral("RecFTPProxyUser=null:"),
                QStringLiteral("RecFTPProxyPsw=null:"),
                QStringLiteral("SendFTPProxyType=integer:0"),
                QStringLiteral("SendFTPProxyHost=null:"),
                QStringLiteral("SendFTPProxyPort=integer:3121"),
                QStringLiteral("SendFTPProxyUser=null:"),
                QStringLiteral("SendFTPProxyPsw=null:"),
                QStringLiteral("RecMono=text:n"),
                QStringLiteral("BaseCode=text:"),
                QStringLiteral("SendTLS=integer:0"),
                QStringLiteral("LastDoRead=null:"),
                QStringLiteral("LastDoWrite=null:"),
                QStringLiteral("LastRecDate=null:"),
                QStringLiteral("RecLocalFilename=null:"),
                QStringLiteral("SendLocalFilename=null:"),
                QStringLiteral("RecFTPPort=text:21"),
                QStringLiteral("SendFTPPort=text:21"),
                QStringLiteral("OneSTimeout=integer:20"),
                QStringLiteral("RecHardFreeUsers=text:n"),
                QStringLiteral("RecCheckOldFile=text:y"),
                QStringLiteral("InjSend=text:n"),
                QStringLiteral("InjSendPath=text:") + home,
                QStringLiteral("InjSendMask=text:*.*"),
                QStringLiteral("InjSendType=text:2"),
                QStringLiteral("InjSendExc=text:"),
                QStringLiteral("InjRec=text:n"),
                QStringLiteral("InjRecPath=text:") + home,
                QStringLiteral("InjRecExc=text:"),
                QStringLiteral("RecTLS=integer:0"),
                QStringLiteral("SendStartTLS=integer:0"),
                QStringLiteral("LastResult=null:"),
                QStringLiteral("LastResultAt=null:"),
                QStringLiteral("RecFTPPassive=text:n"),
                QStringLiteral("SendFTPPassive=text:n"),
                QStringLiteral("RecFTPTLS=integer:0"),
                QStringLiteral("SendFTPTLS=integer:0"),
            };
            QStringList columns;
            // The columns to read are taken from the expected values, so the two lists cannot
            // drift apart: "RecMono=text:n" gives "RecMono".
            for (const QString& value : filled)
                columns << value.section(QLatin1Char('='), 0, 0);
            QCOMPARE(typedRow(QStringLiteral("bases"), QStringLiteral("ID"), 2, columns), filled);
        }
        // Entries are only expected in files that had reached step 3. Two bases with two entries
        // each give the ids 1 to 4, so row 4 is the last entry of base 2.
        if (lastStep >= 3) {
            const QStringList filled {
                QStringLiteral("Base_id=integer:2"),
                QStringLiteral("Time=text:1899-12-30 09:30:00.000"),
                QStringLiteral("try_count=integer:0"),
                QStringLiteral("try_used=integer:0"),
                QStringLiteral("WriteIfRead=null:"),
                QStringLiteral("Interval=integer:10"),
                QStringLiteral("TimeBorder=text:n"),
                QStringLiteral("TimeBorderFrom=text:1899-12-30 00:00:00.000"),
                QStringLiteral("TimeBorderTo=text:1899-12-30 23:59:59.000"),
            };
            QStringList columns;
            for (const QString& value : filled)
                columns << value.section(QLatin1Char('='), 0, 0);
            QCOMPARE(typedRow(QStringLiteral("sync_times"), QStringLiteral("id"), 4, columns), filled);
        }

        // A second start changes nothing.
        const QString before = snapshot();
        // The file now has the current layout, so this open must neither run a step again nor
        // refill a column.
        QVERIFY(SettingsDatabase::open(path));
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(joined(answerer)));
        QCOMPARE(snapshot(), before);
        QCOMPARE(leftovers(folder.path()), QStringList { QStringLiteral("bases.mdb") });
    }

    void deletesCascade()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        LegacyDatabase::Options options;
        options.bases = 3;
        // Starting from the shipped layout means that the keys tested here are those the upgrade
        // leaves behind.
        LegacyDatabase::create(path, 1, options);
        QVERIFY(SettingsDatabase::open(path));

        for (int base = 1; base <= 3; ++base) {
            const QVariantMap b { { QStringLiteral("b"), base } };
            Database::run(QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`) VALUES (:b, 7)"), b);
            Database::run(QStringLiteral("INSERT INTO `file_shot` (`Base_id`, `File`) VALUES (:b, 'a')"), b);
            Database::run(QStringLiteral("INSERT INTO `file_shot2` (`Base_id`, `File`) VALUES (:b, 'a')"), b);
        }
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('g1')"));
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('g2')"));
        // Each of the two groups gets an item for each of the three bases, six items in all.
        for (int gd = 1; gd <= 2; ++gd) {
            for (int base = 1; base <= 3; ++base)
                Database::run(QStringLiteral("INSERT INTO `gd_items` (`gd_id`, `base_id`) VALUES (:g, :b)"),
                    { { QStringLiteral("g"), gd }, { QStringLiteral("b"), base } });
        }
        // gd_items spells its column base_id, but SQLite ignores case in column names, so one
        // query fits all four tables.
        const auto baseIds = [](const char* table) {
            QSqlQuery query = Database::run(
                QStringLiteral("SELECT DISTINCT `Base_id` FROM `%1` ORDER BY 1").arg(QLatin1String(table)));
            QList<int> ids;
            while (query.next())
                ids << query.value(0).toInt();
            return ids;
        };

        // Deleting base 1 must take its rows along, and renumbering base 3 must carry its rows to
        // 30, which leaves the bases 2 and 30. SQLite follows foreign keys only on a connection
        // where they are switched on, so this also checks the connection that Database uses.
        Database::run(QStringLiteral("DELETE FROM `bases` WHERE `ID`=1"));
        Database::run(QStringLiteral("UPDATE `bases` SET `ID`=30 WHERE `ID`=3"));
        for (const char* table : { "sync_times", "gd_items", "file_shot", "file_shot2" })
            QCOMPARE(baseIds(table), (QList<int> { 2, 30 }));

        Database::run(QStringLiteral("DELETE FROM `gd` WHERE `id`=1"));
        // Three items of group 1 and three of group 2 became two each when base 1 went. With group
        // 1 deleted, two items remain and their lowest gd_id is 2.
        QSqlQuery items = Database::run(QStringLiteral("SELECT COUNT(*), MIN(`gd_id`) FROM `gd_items`"));
        QVERIFY(items.next());
        QCOMPARE(items.value(0).toInt(), 2);
        QCOMPARE(items.value(1).toInt(), 2);
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(joined(answerer)));
    }

    // Stores long and awkward values and reads them back, so that a cut, a changed line break or a
    // conversion to a number would show.
    void valuesKeptWhole()
    {
        TempProgramFolder folder;
        QVERIFY(SettingsDatabase::open(folder.file(QStringLiteral("bases.mdb"))));
        // The prefix has 8 characters, so the path is 4008 characters long.
        const QString path = QStringLiteral("/srv/1c/") + QString(4000, QLatin1Char('p'));
        // The protected form is what is stored and compared; the test does not turn it back into
        // the password.
        const QString password = PasswordProtector::protect(QString(300, QChar(0x0436)));
        const QString emails = QStringList(40, QStringLiteral("001=someone.with.a.long.name@example.org"))
                                   .join(QStringLiteral("\r\n"));
        Database::run(
            QStringLiteral("INSERT INTO `bases` (`Name`, `OneSPath`, `OneSPsw`, `SendEmail`, `BaseCode`) "
                           "VALUES ('x', :path, :psw, :mail, :code)"),
            { { QStringLiteral("path"), path }, { QStringLiteral("psw"), password },
                { QStringLiteral("mail"), emails },
                { QStringLiteral("code"), QStringLiteral("001, 002 ,010") } });
        // Numeric affinity would turn '001' into 1. The typeof() in the query below shows that the
        // value stayed text, with its zeros.
        Database::run(QStringLiteral("UPDATE `bases` SET `InjSendExc`='001' WHERE `Name`='x'"));

        QSqlQuery query
            = Database::run(QStringLiteral("SELECT `OneSPath`, `OneSPsw`, `SendEmail`, `BaseCode`, "
                                           "typeof(`InjSendExc`), `InjSendExc` FROM `bases`"));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), path);
        QCOMPARE(query.value(1).toString(), password);
        QCOMPARE(query.value(2).toString(), emails);
        QCOMPARE(query.value(3).toString(), QStringLiteral("001, 002 ,010"));
        QCOMPARE(query.value(4).toString(), QStringLiteral("text"));
        QCOMPARE(query.value(5).toString(), QStringLiteral("001"));
    }

    // In each row, engineText is a part of SQLite's own message. The column in done, written as
    // table.column, must exist after the failed start, and the one in notYet must not.
    void resumesAfterAnError_data()
    {
        QTest::addColumn<int>("lastStep");
        QTest::addColumn<QString>("obstacle"); ///< a statement, or "read-only" for the file itself
        QTest::addColumn<QString>("removal");
        QTest::addColumn<QString>("engineText");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("notYet");

        // The current layout has no RecFTPLocal, and SQLite refuses to drop a column that an index
        // uses.
        QTest::newRow("index on RecFTPLocal")
            << 1 << QStringLiteral("CREATE INDEX `ix_local` ON `bases` (`RecFTPLocal`)")
            << QStringLiteral("DROP INDEX `ix_local`") << QStringLiteral("RecFTPLocal")
            << QStringLiteral("bases.ID") << QStringLiteral("bases.RecMono");
        // Tables and indexes share one set of names, so this index blocks a table named gd_items.
        // The row also expects that gd is not left behind, although its own name was free.
        QTest::newRow("index named gd_items")
            << 5 << QStringLiteral("CREATE INDEX `gd_items` ON `bases` (`Name`)")
            << QStringLiteral("DROP INDEX `gd_items`") << QStringLiteral("already an index named gd_items")
            << QStringLiteral("sync_times.Interval") << QStringLiteral("gd.id");
        // A fill that fails after its column was added: the step's columns go with it.
        const QString refuseFills = QStringLiteral("CREATE TRIGGER `no_fill` BEFORE UPDATE ON `bases` BEGIN "
                                                   "SELECT RAISE(ABORT, 'fill refused'); END");
        QTest::newRow("fill of step 2 refused")
            << 1 << refuseFills << QStringLiteral("DROP TRIGGER `no_fill`") << QStringLiteral("fill refused")
            << QStringLiteral("bases.RecFTPLocal") << QStringLiteral("bases.RecFTPProxyType");
        QTest::newRow("fill of step 7 refused")
            << 6 << refuseFills << QStringLiteral("DROP TRIGGER `no_fill`") << QStringLiteral("fill refused")
            << QStringLiteral("gd_items.id") << QStringLiteral("bases.LastRecDate");
        // There is no removal statement because the end of the ReadOnlyPath object makes the file
        // writable again.
        QTest::newRow("read-only file")
            << 1 << QStringLiteral("read-only") << QString() << QStringLiteral("readonly database")
            << QStringLiteral("bases.ID") << QStringLiteral("bases.RecFTPProxyType");
    }

    void resumesAfterAnError()
    {
        QFETCH(int, lastStep);
        QFETCH(QString, obstacle);
        QFETCH(QString, removal);
        QFETCH(QString, engineText);
        QFETCH(QString, done);
        QFETCH(QString, notYet);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        LegacyDatabase::Options options;
        options.ftpLocal = true;
        options.bases = 2;
        options.entriesPerBase = 1;
        LegacyDatabase::create(path, lastStep, options);

        {
            // Only one row needs the guard. It lasts until the end of this block, so the second
            // start below finds the file writable.
            std::optional<ReadOnlyPath> readOnly;
            if (obstacle == QLatin1String("read-only"))
                readOnly.emplace(path);
            else
                LegacyDatabase::exec(path, obstacle);
            QVERIFY(!SettingsDatabase::open(path));
            QVERIFY(!answerer.texts().isEmpty());
            // Only the last message has to give the cause, as others can come before it: a
            // write-protected file, for instance, also brings one about its compaction.
            const QString last = answerer.texts().constLast();
            QVERIFY2(last.contains(engineText) && last.contains(path), qPrintable(last));
            // "bases.ID" is split at the dot into the table and the column. The query relies on
            // the connection still being usable after open() has failed.
            QVERIFY(columnNames(done.section(QLatin1Char('.'), 0, 0))
                        .contains(done.section(QLatin1Char('.'), 1)));
            QVERIFY(!columnNames(notYet.section(QLatin1Char('.'), 0, 0))
                         .contains(notYet.section(QLatin1Char('.'), 1)));
            // Closed before the obstacle is removed, because the removal goes through
            // LegacyDatabase, and before the folder is searched for leftovers.
            Database::closeConnection();
        }
        QCOMPARE(leftovers(folder.path()), QStringList { QStringLiteral("bases.mdb") });

        if (!removal.isEmpty())
            LegacyDatabase::exec(path, removal);
        // The messages of the failed start are dropped, so that the check below sees only those of
        // the second one.
        answerer.clear();
        QVERIFY(SettingsDatabase::open(path));
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(joined(answerer)));
        verifyCurrentLayout();
        // The right layout alone would not show that the interrupted fills were made up for, so
        // the values in an old row are checked too.
        QCOMPARE(
            typedRow(QStringLiteral("bases"), QStringLiteral("ID"), 1,
                { QStringLiteral("RecMono"), QStringLiteral("BaseCode"), QStringLiteral("OneSTimeout") }),
            (QStringList { QStringLiteral("RecMono=text:n"), QStringLiteral("BaseCode=text:"),
                QStringLiteral("OneSTimeout=integer:20") }));
    }

    void refusesFilesThatAreNotDatabases_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");

        QByteArray garbage;
        // A fixed formula gives the same bytes in each run. They begin with 0 and 138 (7919 %
        // 251), which is not how a SQLite file begins.
        for (int i = 0; i < 5000; ++i)
            garbage += char((i * 7919) % 251);
        QTest::newRow("garbage") << garbage << QStringLiteral("не является базой данных SQLite");
        // The length is given because the bytes contain NULs, at which a plain C string would end:
        // 4 bytes, 15 letters and a NUL make 20, and 4076 zeros fill them up to 4096.
        QTest::newRow("Access/Jet") << (QByteArray("\0\x01\0\0Standard Jet DB\0", 20)
            + QByteArray(4076, '\0'))
                                    << QStringLiteral("Microsoft Access");
        QTest::newRow("text") << QByteArray("[Main]\r\nPathTo1C=c:\\1cv77\\bin\\1cv7.exe\r\n")
                              << QStringLiteral("не является базой данных SQLite");

        // This folder is gone when the function returns. The rows keep their own bytes, not a path
        // into it.
        TempProgramFolder scratch;
        const QString path = scratch.file(QStringLiteral("whole.mdb"));
        LegacyDatabase::Options options;
        options.bases = 200;
        options.entriesPerBase = 3;
        LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
        const QByteArray whole = contents(path);
        // The file must span enough pages for half of it to be still several pages long.
        QVERIFY(whole.size() > 8 * 4096);
        // Half of a whole number of 4096-byte pages, plus 1000, never falls on a page boundary:
        // 40960 bytes give 21480, which is five pages and 1000 bytes.
        QTest::newRow("truncated in a page")
            << whole.left(whole.size() / 2 + 1000) << QStringLiteral("повреждён");
        // Dividing and multiplying by 4096 rounds down to a page boundary: for 45056 bytes the
        // half is 22528, and 20480 bytes are kept.
        QTest::newRow("truncated at a page")
            << whole.left(whole.size() / 2 / 4096 * 4096) << QStringLiteral("повреждён");
        // SQLite's header is 100 bytes long and begins with a 16-byte signature. 60 bytes keep the
        // signature, so the file must be called damaged and not foreign.
        QTest::newRow("header only") << whole.left(60) << QStringLiteral("повреждён");
    }

    void refusesFilesThatAreNotDatabases()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        write(path, bytes);

        QVERIFY(!SettingsDatabase::open(path));
        // A refused file must bring exactly one message, not a second one from a later stage of
        // the start.
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY2(answerer.texts().first().contains(path) && answerer.texts().first().contains(says),
            qPrintable(joined(answerer)));
        QCOMPARE(answerer.shown().first().kind, MessageFunnel::Kind::Error);
        // A refused file must keep every byte, since it may be something the user still needs.
        QCOMPARE(contents(path), bytes);
        // The plain listing is used here and not leftovers(), because after a refusal not even a
        // -wal or -shm file may remain.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("bases.mdb") });
    }

    void compactionOfAFileInUse_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<bool>("compacted");
        // "read" leaves no transaction open. A DEFERRED one holds a read snapshot, which in WAL
        // mode does not stop a writer, and an IMMEDIATE one holds the only write lock.
        QTest::newRow("idle") << QByteArray("read") << true;
        QTest::newRow("reading") << QByteArray("begin DEFERRED") << true;
        QTest::newRow("writing") << QByteArray("begin IMMEDIATE") << false;
    }

    // The other program keeps writing to the file it has open: it must stay one whole database.
    void compactionOfAFileInUse()
    {
        QFETCH(QByteArray, held);
        QFETCH(bool, compacted);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        LegacyDatabase::Options options;
        options.bases = 300;
        options.entriesPerBase = 3;
        options.groupActions = 2;
        options.wal = true;
        LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
        // Of the 900 entries the 450 with even ids go, which leaves free pages for the compaction
        // to remove.
        LegacyDatabase::exec(path, QStringLiteral("DELETE FROM `sync_times` WHERE `id` % 2 = 0"));
        const int entries
            = LegacyDatabase::value(path, QStringLiteral("SELECT COUNT(*) FROM `sync_times`")).toInt();
        // Without free pages at the start, the check for an empty free list after open() would
        // prove nothing.
        QVERIFY(LegacyDatabase::value(path, QStringLiteral("PRAGMA freelist_count")).toInt() > 0);

        OtherProcess other(path);
        // The other program must have its transaction before open() starts. Waiting for its answer
        // makes sure of that.
        QCOMPARE(other.ask(held), QStringLiteral("ok"));
        // open() must succeed in each row: a compaction that cannot be done brings a message but
        // does not stop the start.
        const bool opened = SettingsDatabase::open(path);
        QVERIFY2(opened, qPrintable(joined(answerer)));
        if (compacted) {
            QVERIFY2(answerer.texts().isEmpty(), qPrintable(joined(answerer)));
        } else {
            QCOMPARE(answerer.texts().size(), 1);
            QCOMPARE(answerer.texts().first(),
                QStringLiteral(
                    "Сжатие файла настроек %1 не выполнено: файл базы данных открыт другим процессом")
                    .arg(path));
        }
        QSqlQuery free = Database::run(QStringLiteral("PRAGMA freelist_count"));
        QVERIFY(free.next());
        // The free list must be empty if the file was compacted and must still have pages if it
        // was not.
        QCOMPARE(free.value(0).toInt() == 0, compacted);
        // Ends the read of this statement, which could otherwise stay open during the writes that
        // follow.
        free.finish();
        if (held.startsWith("begin"))
            QCOMPARE(other.ask("commit"), QStringLiteral("ok"));
        // Our own connection goes on working beside the other one.
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('ours')"));
        // The other program has had the file open since before the compaction. If it still wrote
        // to a replaced file or to stale pages, these rows or the integrity check below would show
        // it.
        QCOMPARE(other.ask("write 50"), QStringLiteral("ok"));
        QCOMPARE(other.ask("quit"), QStringLiteral("ok"));
        Database::closeConnection();

        QCOMPARE(LegacyDatabase::value(path, QStringLiteral("PRAGMA integrity_check")).toString(),
            QStringLiteral("ok"));
        // 2 groups from the options, 1 inserted here and 50 from the other program make 53.
        QCOMPARE(
            LegacyDatabase::value(path, QStringLiteral("SELECT COUNT(*) FROM `gd`")).toInt(), 2 + 1 + 50);
        QCOMPARE(LegacyDatabase::value(path, QStringLiteral("SELECT COUNT(*) FROM `sync_times`")).toInt(),
            entries);
        QCOMPARE(leftovers(folder.path()), QStringList { QStringLiteral("bases.mdb") });
    }

    void lockOnTheFileStays_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("a sound file, checked and compacted") << true;
        QTest::newRow("a new file") << false;
    }

    // Other programs that open and close the file while the program runs must find it in use, or the
    // last of them folds the log into the file and removes it under the program's connections.
    void lockOnTheFileStays()
    {
        QFETCH(bool, existing);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        if (existing) {
            LegacyDatabase::Options options;
            options.bases = 20;
            options.groupActions = 2;
            options.wal = true;
            LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
        }
        QVERIFY2(SettingsDatabase::open(path), qPrintable(joined(answerer)));
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('before')"));
        const qint64 self = QCoreApplication::applicationPid();
        // POSIX record locks belong to the process, and closing any descriptor of the file drops
        // them all. Opening and closing the file beside the live connection is enough to lose
        // them, so this test must not read the file directly before it closes the connection.
        QVERIFY(FileLocks::heldBy(self, path));

        for (int round = 0; round < 3; ++round) {
            OtherProcess other(path);
            QCOMPARE(other.ask("read"), QStringLiteral("ok"));
            QCOMPARE(other.ask("quit"), QStringLiteral("ok"));
            // On closing, the last user of a WAL database folds the log into the file and deletes
            // it. The log's presence after "quit" shows that the other program did not take itself
            // for the last one.
            QVERIFY2(QFile::exists(path + QStringLiteral("-wal")), qPrintable(QString::number(round)));
            Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('meanwhile')"));
        }
        QVERIFY(FileLocks::heldBy(self, path));
        // What this process wrote is what the others read.
        OtherProcess other(path);
        QCOMPARE(other.ask("write 1"), QStringLiteral("ok"));
        QCOMPARE(other.ask("quit"), QStringLiteral("ok"));
        QSqlQuery count = Database::run(QStringLiteral("SELECT COUNT(*) FROM `gd`"));
        QVERIFY(count.next());
        // 2 groups from the options if the file existed, then "before", three times "meanwhile"
        // and one from the other program: 7 in all, or 5 for a new file.
        const int groups = (existing ? 2 : 0) + 1 + 3 + 1;
        QCOMPARE(count.value(0).toInt(), groups);
        count.finish();
        Database::closeConnection();
        QCOMPARE(LegacyDatabase::value(path, QStringLiteral("PRAGMA integrity_check")).toString(),
            QStringLiteral("ok"));
        // Counted again through a fresh connection, so that rows which only the old connection
        // could see would be missed here.
        QCOMPARE(LegacyDatabase::value(path, QStringLiteral("SELECT COUNT(*) FROM `gd`")).toInt(), groups);
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(joined(answerer)));
    }

    // SQLite itself tells that the file takes no writes; the file is left as it was.
    void writeProtectedFileIsNotCompacted()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        LegacyDatabase::Options options;
        options.bases = 2;
        options.wal = true;
        LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
        const QByteArray before = contents(path);
        {
            ReadOnlyPath readOnly(path);
            // The result is not checked: this test is only about the message and the bytes of the
            // file.
            SettingsDatabase::open(path);
            // Closed while the file is still read-only, so that closing cannot write to it either.
            Database::closeConnection();
        }
        QVERIFY(!answerer.texts().isEmpty());
        // Only the first message is compared, as the failed compaction is reported before anything
        // else.
        QCOMPARE(answerer.texts().first(),
            QStringLiteral("Сжатие файла настроек %1 не выполнено: файл защищён от записи").arg(path));
        QCOMPARE(contents(path), before);
    }

    void readDuringCompaction_data()
    {
        QTest::addColumn<QByteArray>("other");
        QTest::addColumn<bool>("othersWrote");
        // The values of "other" name the moment when the other program acts: not at all, before
        // the read is reported done, or after the check has ended. With "held" it keeps the write
        // lock throughout. It inserts nothing then, yet the rows read must still count as
        // outdated.
        QTest::newRow("nothing else writes") << QByteArray() << false;
        QTest::newRow("another program writes during the read") << QByteArray("during") << true;
        QTest::newRow("another program writes once the check is done") << QByteArray("after") << true;
        QTest::newRow("another program holds the write lock") << QByteArray("held") << true;
    }

    // The window reads the file while the helper compacts it; whether the rows it read still stand
    // afterwards depends on whether anything but the compaction wrote to the file since.
    void readDuringCompaction()
    {
        QFETCH(QByteArray, other);
        QFETCH(bool, othersWrote);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        LegacyDatabase::Options options;
        options.bases = 2000;
        options.entriesPerBase = 1;
        options.wal = true;
        LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
        // open() is not called in this test, so the shared connection has to be told the path
        // before the first read through it.
        Database::setPath(path);
        // Started before the check, so that the other program has the file open during the whole
        // compaction.
        OtherProcess writer(path);
        if (other == "held")
            QCOMPARE(writer.ask("begin IMMEDIATE"), QStringLiteral("ok"));
        else
            QCOMPARE(writer.ask("read"), QStringLiteral("ok"));

        // Counts the bases on the given connection. -1 stands for a query without a row, so it
        // cannot be mistaken for an empty table.
        const auto count = [](sqlite3* handle) {
            RowReader query(QStringLiteral("SELECT COUNT(*) FROM `bases`"), handle);
            return query.next() ? query.integer(0) : -1;
        };
        // The checking thread uses the gate and the path by reference. Both are declared before
        // the future, whose destructor waits for the thread, so they outlive it.
        CompactionGate gate;
        // Stays at -1 if the help is never called. It is read only after checking.get(), which
        // orders whatever the checking thread wrote before that read.
        qint64 helped = -1;
        gate.setHelp([&helped, &count](sqlite3* handle) { helped = count(handle); });
        std::future<SettingsDatabase::FileCheck> checking
            = std::async(std::launch::async, [&path, &gate] { return SettingsDatabase::check(path, &gate); });
        // Returns true once the check lets the window read; for an unsound file it returns false,
        // as the next test shows.
        QVERIFY(gate.waitUntilOpen());
        QCOMPARE(count(nullptr), 2000);
        if (other == "during")
            QCOMPARE(writer.ask("write 1"), QStringLiteral("ok"));
        // With the write lock held elsewhere the compaction fails, so the check need not wait for
        // this thread and may already be over.
        if (other != "held") {
            // The log's fold would wait for this thread's read: it comes only once the read is said done.
            QCOMPARE(checking.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        }
        // The connection must be closed before readDone(), which tells the helper that no read
        // stands in its way any more.
        Database::closeConnection();
        gate.readDone();
        const SettingsDatabase::FileCheck check = checking.get();
        QCOMPARE(check.state, DatabaseFile::State::Sound);
        // The file is sound in each row; a compaction that could not be done is reported apart
        // from the state.
        QCOMPARE(check.compactionFailure.has_value(), other == "held");
        QCOMPARE(helped, other == "held" ? -1 : 2000);
        // This write comes after the result was taken from the future, so othersWroteSinceCheck()
        // has to look at the file when it is called and cannot return a value stored earlier.
        if (other == "after")
            QCOMPARE(writer.ask("write 1"), QStringLiteral("ok"));
        QCOMPARE(check.othersWroteSinceCheck(), othersWrote);
        if (other == "held")
            QCOMPARE(writer.ask("commit"), QStringLiteral("ok"));
        QCOMPARE(writer.ask("quit"), QStringLiteral("ok"));
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(joined(answerer)));
        QCOMPARE(LegacyDatabase::value(path, QStringLiteral("PRAGMA integrity_check")).toString(),
            QStringLiteral("ok"));
    }

    // A file that is not known to be sound is not read before its connection opens.
    void unsoundFileIsNotReadDuringTheCheck()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        write(path, QByteArray("[Main]\r\nPathTo1C=c:\\1cv77\\bin\\1cv7.exe\r\n"));
        CompactionGate gate;
        bool helped = false;
        gate.setHelp([&helped](sqlite3*) { helped = true; });
        std::future<SettingsDatabase::FileCheck> checking
            = std::async(std::launch::async, [&path, &gate] { return SettingsDatabase::check(path, &gate); });
        // The gate must answer although it never opens, or the window would wait for ever for a
        // file that cannot be read.
        QVERIFY(!gate.waitUntilOpen());
        gate.readDone();
        const SettingsDatabase::FileCheck check = checking.get();
        QCOMPARE(check.state, DatabaseFile::State::Foreign);
        QVERIFY(!helped);
        // For a file that is not sound the answer is true, so a caller never keeps rows on the
        // strength of this check.
        QVERIFY(check.othersWroteSinceCheck());
        QCOMPARE(contents(path), QByteArray("[Main]\r\nPathTo1C=c:\\1cv77\\bin\\1cv7.exe\r\n"));
    }

    void failedCompactionLeavesNoTemporaryFile()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        LegacyDatabase::Options options;
        options.bases = 1000;
        options.entriesPerBase = 3;
        LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
        const QByteArray before = contents(path);
        // Twice the limit set below, so a copy of the file is sure to reach it.
        QVERIFY(before.size() > 256 * 1024);

        // The copy breaks off part-way: a file size limit makes its writes fail once it is 128 KiB long.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        // Only the soft limit is lowered. A process without privileges may raise that again up to
        // its hard limit, which is how the saved value can be put back.
        limited.rlim_cur = 128 * 1024;
        // A write past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write fails with an error that SQLite can report.
        setrlimit(RLIMIT_FSIZE, &limited);
        const bool opened = SettingsDatabase::open(path);
        // Limit and handler are restored before the first QVERIFY: a failed check returns at once
        // and would leave the limit in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY2(opened, qPrintable(joined(answerer)));
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY2(answerer.texts().first().startsWith(QStringLiteral("Сжатие файла настроек ") + path),
            qPrintable(joined(answerer)));
        // The partly written copy must be gone, whatever name it had.
        QCOMPARE(leftovers(folder.path()), QStringList { QStringLiteral("bases.mdb") });
        Database::closeConnection();
        QCOMPARE(contents(path).size(), before.size());
        // 1000 bases with 3 entries each: the broken-off copy must not have cost any rows.
        QCOMPARE(
            LegacyDatabase::value(path, QStringLiteral("SELECT COUNT(*) FROM `sync_times`")).toInt(), 3000);
    }

    void readOnlyProgramFolder_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("rollback journal") << false;
        QTest::newRow("WAL, as the program leaves it") << true;
    }

    void readOnlyProgramFolder()
    {
        QFETCH(bool, wal);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        LegacyDatabase::Options options;
        options.bases = 2;
        options.wal = wal;
        LegacyDatabase::create(path, LegacyDatabase::kCurrentStep, options);
        const QByteArray before = contents(path);
        {
            // The folder is made read-only, not the file. SQLite creates its journal, -wal and
            // -shm files in the folder, so it cannot work there in its usual way.
            ReadOnlyPath readOnly(folder.path());
            // The start must still succeed, with the settings readable and a single warning.
            QVERIFY(SettingsDatabase::open(path));
            QSqlQuery names = Database::run(QStringLiteral("SELECT `Name` FROM `bases` ORDER BY `ID`"));
            QVERIFY(names.next());
            QCOMPARE(names.value(0).toString(), QStringLiteral("База 1"));
            Database::closeConnection();
        }
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY2(answerer.texts().first().startsWith(
                     QStringLiteral("Папка программы %1 защищена от записи.").arg(folder.path())),
            qPrintable(joined(answerer)));
        QCOMPARE(answerer.shown().first().kind, MessageFunnel::Kind::Warning);
        QCOMPARE(contents(path), before);
        // The plain listing shows that reading a WAL file here left no -wal or -shm behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("bases.mdb") });

        // With the folder writable again the file is worked on as before.
        QVERIFY(SettingsDatabase::open(path));
        Database::run(QStringLiteral("UPDATE `bases` SET `Name`='Снова' WHERE `ID`=1"));
        Database::closeConnection();
        // Still the one message from the read-only start: the second open added none.
        QCOMPARE(answerer.texts().size(), 1);
    }

    void readOnlyProgramFolderWithoutFile()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        {
            ReadOnlyPath readOnly(folder.path());
            // With no file there is nothing to read and none can be created, so unlike in the test
            // above the start fails.
            QVERIFY(!SettingsDatabase::open(path));
        }
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY2(answerer.texts().first().contains(path), qPrintable(joined(answerer)));
        // A failed creation must not leave an empty file, which a later start would find in place
        // of a missing one.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSettingsDatabase)
#include "TestSettingsDatabase.moc"
