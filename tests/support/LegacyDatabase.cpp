/*
 * Builds SQLite settings files as they stood after a chosen upgrade step, and runs single
 * statements on them. create() starts from an empty file, writes the first table with its rows,
 * then walks the steps in order and returns at the first one beyond lastStep. Rows go in before
 * the columns of later steps are added, so they pick up the fills as old data would. The SQL goes
 * through a short-lived Connection, which turns a failed statement into a thrown Failure.
 */
#include "tests/support/LegacyDatabase.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace {

// Numbers the connection names. Qt keeps connections in one registry for the whole process, so a
// repeated name would replace a connection still in use; being atomic, the counter also gives
// threads different names.
std::atomic<int> g_serial { 0 };

// Owns one named Qt connection for the length of a call. Other members look it up by name instead
// of keeping a QSqlDatabase, because Qt wants no handle left when the name is removed. Copying is
// off, since two owners would both remove the same name.
class Connection final
{
public:
    explicit Connection(const QString& path)
        : m_name(QStringLiteral("legacy-%1").arg(++g_serial))
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(path);
            if (!db.open())
                throw Failure(db.lastError().text());
        }
        // SQLite leaves foreign keys unenforced unless each connection asks for them. Without this
        // the ON DELETE CASCADE clauses would do nothing, and a row could name a base that does
        // not exist.
        run(QStringLiteral("PRAGMA foreign_keys=ON"));
        // Builders need no durability, and tests run faster without the syncs.
        run(QStringLiteral("PRAGMA synchronous=OFF"));
    }
    ~Connection()
    {
        {
            // The inner block destroys this handle before removeDatabase(), which would otherwise
            // warn that the connection is still in use. The false argument keeps the lookup from
            // opening the database again.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Prepares, binds and executes one statement, adding the SQL to the error text so a failure
    // shows which step broke. The returned query still refers to the connection, so it must be
    // gone before the Connection is.
    QSqlQuery run(const QString& sql, const QVariantMap& parameters = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.prepare(sql))
            throw Failure(query.lastError().text() + QStringLiteral(": ") + sql);
        // Callers give parameter names without the colon: the key "base" binds :base.
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            query.bindValue(QLatin1Char(':') + it.key(), it.value());
        if (!query.exec())
            throw Failure(query.lastError().text() + QStringLiteral(": ") + sql);
        return query;
    }

    // ALTER ... ADD COLUMN, then the fill the way the upgrade wrote it.
    void add(const char* table, const char* column, const char* type, const QVariant& fill = {})
    {
        // Table and column names cannot be bound as parameters, so they are put into the text;
        // only the fill value is bound.
        run(QStringLiteral("ALTER TABLE `%1` ADD COLUMN `%2` %3")
                .arg(QLatin1String(table), QLatin1String(column), QLatin1String(type)));
        // Without a fill the new column stays NULL in the existing rows. A fill of 0 is not null,
        // so it is written. The UPDATE has no WHERE and reaches just the rows present now; the
        // column gets no DEFAULT, so rows inserted later hold NULL unless they name it.
        if (!fill.isNull())
            run(QStringLiteral("UPDATE `%1` SET `%2` = :v").arg(QLatin1String(table), QLatin1String(column)),
                { { QStringLiteral("v"), fill } });
    }

private:
    QString m_name;
};

QString groupA(bool ftpLocal)
{
    QStringList columns {
        QStringLiteral("`ID` INTEGER PRIMARY KEY AUTOINCREMENT"),
        QStringLiteral("`Name` TEXT(255)"),
        QStringLiteral("`AutoConn` Logical"),
        QStringLiteral("`AutoConnName` TEXT(255)"),
        QStringLiteral("`ConnLogin` TEXT(255)"),
        QStringLiteral("`ConnPsw` TEXT(255)"),
        QStringLiteral("`AutoDisConn` Logical"),
        QStringLiteral("`AutoDisConnName` TEXT(255)"),
        QStringLiteral("`OneSPath` TEXT(255)"),
        QStringLiteral("`OneSLogin` TEXT(255)"),
        QStringLiteral("`OneSPsw` TEXT(255)"),
        QStringLiteral("`SendMailFTP` INTEGER"),
        QStringLiteral("`SendHeader` TEXT(255)"),
        QStringLiteral("`SendEmail` TEXT"),
        QStringLiteral("`SendSMTP` TEXT(255)"),
        QStringLiteral("`SendPort` TEXT(255)"),
        QStringLiteral("`SendAuth` Logical"),
        QStringLiteral("`SendLogin` TEXT(255)"),
        QStringLiteral("`SendPsw` TEXT(255)"),
        QStringLiteral("`SendFile` TEXT(255)"),
        QStringLiteral("`SendFTPHost` TEXT(255)"),
        QStringLiteral("`SendFTPLogin` TEXT(255)"),
        QStringLiteral("`SendFTPPsw` TEXT(255)"),
        QStringLiteral("`SendFTPFile` TEXT(255)"),
        QStringLiteral("`RecMailFTP` INTEGER"),
        QStringLiteral("`RecPOP` TEXT(255)"),
        QStringLiteral("`RecPort` TEXT(255)"),
        QStringLiteral("`RecLogin` TEXT(255)"),
        QStringLiteral("`RecPsw` TEXT(255)"),
        QStringLiteral("`RecHeader` TEXT(255)"),
        QStringLiteral("`RecDir` TEXT(255)"),
        QStringLiteral("`RecDelFile` Logical"),
        QStringLiteral("`RecOld` INTEGER"),
        QStringLiteral("`RecFTPHost` TEXT(255)"),
        QStringLiteral("`RecFtpLogin` TEXT(255)"),
        QStringLiteral("`RecFTPPsw` TEXT(255)"),
        QStringLiteral("`RecFTPFile` TEXT(255)"),
        QStringLiteral("`AutoExchange` INTEGER"),
        QStringLiteral("`LastDo` DATETIME"),
    };
    // Each extra column goes right behind the file column of its direction. The lookup needs the
    // exact text of the list entry: if that entry were reworded, indexOf() would give -1 and the
    // column would land at position 0, before `ID`.
    if (ftpLocal) {
        columns.insert(columns.indexOf(QStringLiteral("`RecFTPFile` TEXT(255)")) + 1,
            QStringLiteral("`RecFTPLocal` Logical"));
        columns.insert(columns.indexOf(QStringLiteral("`SendFTPFile` TEXT(255)")) + 1,
            QStringLiteral("`SendFTPLocal` Logical"));
    }
    return QStringLiteral("CREATE TABLE `bases` (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// A time of day is stored as a full date-time on the fixed day 1899-12-30, each part padded to two
// digits: 8, 30, 0 gives "1899-12-30 08:30:00.000".
QString timeOfDay(int hour, int minute, int second)
{
    return QStringLiteral("1899-12-30 %1:%2:%3.000")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

// Removes the database and the side files SQLite keeps next to it. A journal or WAL left from an
// earlier file of the same name could otherwise be applied to the new one. A file that is not
// there is no error.
void removeFiles(const QString& path)
{
    for (const char* suffix : { "", "-journal", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

void LegacyDatabase::create(const QString& path, int lastStep, const Options& options)
{
    // Has to come before the connection, which creates the file on opening.
    removeFiles(path);
    Connection c(path);
    // WAL mode is recorded in the database file, so it outlasts this connection and later ones
    // find it.
    if (options.wal)
        c.run(QStringLiteral("PRAGMA journal_mode=WAL"));
    c.run(groupA(options.ftpLocal));
    // On a fresh table AUTOINCREMENT hands out 1, 2, 3 and so on, so base i gets `ID` i. The loops
    // of later steps count on that when they write `Base_id` and `base_id`.
    for (int i = 1; i <= options.bases; ++i) {
        QString columns = QStringLiteral("`Name`, `OneSPath`, `SendMailFTP`, `RecMailFTP`, `AutoExchange`, "
                                         "`SendAuth`, `RecOld`, `LastDo`");
        // Must match the column list above in order and number, also where the ftpLocal pair is
        // appended to both.
        QString values = QStringLiteral(":name, :path, 1, 2, 1, 0, 3, '2023-01-02 03:04:05.000'");
        if (options.ftpLocal) {
            columns += QStringLiteral(", `RecFTPLocal`, `SendFTPLocal`");
            values += QStringLiteral(", 1, 0");
        }
        c.run(QStringLiteral("INSERT INTO `bases` (%1) VALUES (%2)").arg(columns, values),
            { { QStringLiteral("name"), QStringLiteral("База %1").arg(i) },
                { QStringLiteral("path"), QStringLiteral("/bases/%1").arg(i) } });
    }
    if (lastStep < 2)
        return;

    c.add("bases", "RecFTPProxyType", "INTEGER", 0);
    c.add("bases", "RecFTPProxyHost", "TEXT(255)");
    c.add("bases", "RecFTPProxyPort", "INTEGER", 3121);
    c.add("bases", "RecFTPProxyUser", "TEXT(255)");
    c.add("bases", "RecFTPProxyPsw", "TEXT(255)");
    c.add("bases", "SendFTPProxyType", "INTEGER", 0);
    c.add("bases", "SendFTPProxyHost", "TEXT(255)");
    c.add("bases", "SendFTPProxyPort", "INTEGER", 3121);
    c.add("bases", "SendFTPProxyUser", "TEXT(255)");
    c.add("bases", "SendFTPProxyPsw", "TEXT(255)");
    c.add("bases", "RecMono", "TEXT(1)", QStringLiteral("n"));
    // Dropping a column that was never created would throw, so this follows the same option as
    // groupA(). With lastStep 2 or more the pair is therefore gone whatever the option says.
    if (options.ftpLocal) {
        c.run(QStringLiteral("ALTER TABLE `bases` DROP COLUMN `RecFTPLocal`"));
        c.run(QStringLiteral("ALTER TABLE `bases` DROP COLUMN `SendFTPLocal`"));
    }
    c.add("bases", "BaseCode", "TEXT(3)", QString(QLatin1String("")));
    c.add("bases", "SendTLS", "Logical", 0);
    if (lastStep < 3)
        return;

    c.run(QStringLiteral(
        "CREATE TABLE `sync_times` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `Base_id` INTEGER, "
        "`Day` INTEGER, `Time` DATETIME, `Type` INTEGER, CONSTRAINT `FKBaseID` FOREIGN KEY "
        "(`Base_id`) REFERENCES `bases` (`ID`) ON UPDATE CASCADE ON DELETE CASCADE)"));
    // Runs before try_count and try_used are added, so these entries get their fill of 0. Values
    // cycle with i: entry 13 has day 4, time 09:30 and type 1. Days stay within 0 to 8, hours
    // within 8 to 19, and the pattern repeats after 36 entries.
    for (int base = 1; base <= options.bases; ++base) {
        for (int i = 0; i < options.entriesPerBase; ++i)
            c.run(QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`, `Time`, `Type`) "
                                 "VALUES (:base, :day, :time, :type)"),
                { { QStringLiteral("base"), base }, { QStringLiteral("day"), i % 9 },
                    { QStringLiteral("time"), timeOfDay(8 + i % 12, 30, 0) },
                    { QStringLiteral("type"), i % 3 } });
    }
    c.add("sync_times", "try_count", "INTEGER", 0);
    c.add("sync_times", "try_used", "INTEGER", 0);
    if (lastStep < 4)
        return;

    c.add("bases", "LastDoRead", "DATETIME");
    c.add("bases", "LastDoWrite", "DATETIME");
    if (lastStep < 5)
        return;

    // Unfilled, so the entries from step 3 hold NULL here, while `Interval` beside it becomes 10
    // in all of them.
    c.add("sync_times", "WriteIfRead", "Logical");
    c.add("sync_times", "Interval", "INTEGER", 10);
    if (lastStep < 6)
        return;

    c.run(QStringLiteral(
        "CREATE TABLE `gd` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `name` TEXT(50), "
        "`Auto` Logical, `Type` INTEGER, `Time` DATETIME, `Interval` INTEGER, `Period1` INTEGER, "
        "`Period2` INTEGER, `Start` DATETIME, `LastDo` DATETIME)"));
    // An item hangs on both a base and a group action; deleting either one removes it, provided
    // the deleting connection enforces foreign keys.
    c.run(QStringLiteral(
        "CREATE TABLE `gd_items` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `gd_id` INTEGER, "
        "`base_id` INTEGER, `ItemType` Logical, `Type` INTEGER, `WriteIfRead` Logical, "
        "`LastDo` DATETIME, CONSTRAINT `FKBASE2_ID` FOREIGN KEY (`base_id`) REFERENCES `bases` "
        "(`ID`) ON UPDATE CASCADE ON DELETE CASCADE, CONSTRAINT `FKGD_ID` FOREIGN KEY (`gd_id`) "
        "REFERENCES `gd` (`id`) ON UPDATE CASCADE ON DELETE CASCADE)"));
    for (int gd = 1; gd <= options.groupActions; ++gd) {
        c.run(QStringLiteral(
                  "INSERT INTO `gd` (`name`, `Auto`, `Type`, `Time`, `Interval`, `Period1`, `Period2`) "
                  "VALUES (:name, 0, 7, :time, 10, 5, 30)"),
            { { QStringLiteral("name"), QStringLiteral("Группа %1").arg(gd) },
                { QStringLiteral("time"), timeOfDay(12, 0, 0) } });
        // Every group action gets one item for each base: 2 actions and 3 bases make 6 items. Only
        // the item of base 1 has `ItemType` 1.
        for (int base = 1; base <= options.bases; ++base)
            c.run(QStringLiteral(
                      "INSERT INTO `gd_items` (`gd_id`, `base_id`, `ItemType`, `Type`, `WriteIfRead`) "
                      "VALUES (:gd, :base, :first, 0, 0)"),
                { { QStringLiteral("gd"), gd }, { QStringLiteral("base"), base },
                    { QStringLiteral("first"), base == 1 ? 1 : 0 } });
    }
    if (lastStep < 7)
        return;

    // Depends on the account running the tests, so a check of InjSendPath or InjRecPath has to
    // build its expected value from QDir::homePath() too.
    const QString home = QDir::homePath() + QLatin1Char('/');
    c.add("bases", "LastRecDate", "DATETIME");
    c.add("bases", "RecLocalFilename", "TEXT(255)");
    c.add("bases", "SendLocalFilename", "TEXT(255)");
    c.add("bases", "RecFTPPort", "TEXT(4)", QStringLiteral("21"));
    c.add("bases", "SendFTPPort", "TEXT(4)", QStringLiteral("21"));
    c.add("bases", "OneSTimeout", "INTEGER", 20);
    c.add("bases", "RecHardFreeUsers", "TEXT(1)", QStringLiteral("n"));
    c.add("bases", "RecCheckOldFile", "TEXT(1)", QStringLiteral("y"));
    c.add("bases", "InjSend", "TEXT(1)", QStringLiteral("n"));
    c.add("bases", "InjSendPath", "TEXT(255)", home);
    c.add("bases", "InjSendMask", "TEXT(255)", QStringLiteral("*.*"));
    c.add("bases", "InjSendType", "TEXT(1)", QStringLiteral("2"));
    c.add("bases", "InjSendExc", "TEXT", QString(QLatin1String("")));
    c.add("bases", "InjRec", "TEXT(1)", QStringLiteral("n"));
    c.add("bases", "InjRecPath", "TEXT(255)", home);
    c.add("bases", "InjRecExc", "TEXT", QString(QLatin1String("")));
    if (lastStep < 8)
        return;

    c.add("sync_times", "TimeBorder", "TEXT(1)", QStringLiteral("n"));
    c.add("sync_times", "TimeBorderFrom", "DATETIME", timeOfDay(0, 0, 0));
    c.add("sync_times", "TimeBorderTo", "DATETIME", timeOfDay(23, 59, 59));
    // Step 9 has no block of its own: 8 and 9 both stop here and give the same file.
    if (lastStep < 10)
        return;

    // Both tables get the same columns and rows and differ only in name and constraint name.
    for (const char* table : { "file_shot", "file_shot2" }) {
        const QString name = QLatin1String(table);
        c.run(QStringLiteral("CREATE TABLE `%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `Base_id` INTEGER, "
                             "`File` TEXT, `DT` DATETIME, `Size` INTEGER, CONSTRAINT `%2` FOREIGN KEY "
                             "(`Base_id`) REFERENCES `bases` (`ID`) ON UPDATE CASCADE ON DELETE CASCADE)")
                  .arg(name,
                      name == QLatin1String("file_shot") ? QStringLiteral("FKBaseIDFS")
                                                         : QStringLiteral("FKBaseIDFS2")));
        for (int base = 1; base <= options.bases; ++base) {
            // Row i is file "f<i>.txt" with size 100 + i, so i = 2 gives f2.txt with 102. Names
            // repeat from base to base, and only `Base_id` tells them apart.
            for (int i = 0; i < options.snapshotsPerBase; ++i)
                c.run(QStringLiteral("INSERT INTO `%1` (`Base_id`, `File`, `DT`, `Size`) "
                                     "VALUES (:base, :file, '2023-05-06 07:08:09.000', :size)")
                          .arg(name),
                    { { QStringLiteral("base"), base },
                        { QStringLiteral("file"), QStringLiteral("f%1.txt").arg(i) },
                        { QStringLiteral("size"), 100 + i } });
        }
    }
    if (lastStep < 11)
        return;

    c.add("bases", "RecTLS", "INTEGER", 0);
    c.add("bases", "SendStartTLS", "Logical", 0);
    if (lastStep < 12)
        return;

    // No fill: existing bases have NULL for both, meaning no result has been stored.
    c.add("bases", "LastResult", "INTEGER");
    c.add("bases", "LastResultAt", "DATETIME");
    if (lastStep < 13)
        return;

    c.add("bases", "RecFTPPassive", "TEXT(1)", QStringLiteral("n"));
    c.add("bases", "SendFTPPassive", "TEXT(1)", QStringLiteral("n"));
    c.add("bases", "RecFTPTLS", "INTEGER", 0);
    c.add("bases", "SendFTPTLS", "INTEGER", 0);
}

void LegacyDatabase::exec(const QString& path, const QString& sql, const QVariantMap& parameters)
{
    Connection c(path);
    c.run(sql, parameters);
}

QVariant LegacyDatabase::value(const QString& path, const QString& sql, const QVariantMap& parameters)
{
    Connection c(path);
    // Declared after c and so destroyed before it, which releases the statement before the
    // connection is closed and removed.
    QSqlQuery query = c.run(sql, parameters);
    return query.next() ? query.value(0) : QVariant();
}
