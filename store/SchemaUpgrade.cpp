#include "store/SchemaUpgrade.h"

#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QDir>
#include <QList>
#include <QSqlQuery>
#include <QTime>
#include <QVariant>

namespace {

// MEMO of the shipped file is TEXT here: SQLite would give a column declared MEMO numeric affinity and
// turn a code such as "001" into the number 1. SQLite enforces no declared width, so every text holds
// full paths, addresses and protected passwords whatever the width says.
const char* const kCreateBases = "CREATE TABLE `bases` ("
                                 "`ID` INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "`Name` TEXT(255), "
                                 "`AutoConn` Logical, "
                                 "`AutoConnName` TEXT(255), "
                                 "`ConnLogin` TEXT(255), "
                                 "`ConnPsw` TEXT(255), "
                                 "`AutoDisConn` Logical, "
                                 "`AutoDisConnName` TEXT(255), "
                                 "`OneSPath` TEXT(255), "
                                 "`OneSLogin` TEXT(255), "
                                 "`OneSPsw` TEXT(255), "
                                 "`SendMailFTP` INTEGER, "
                                 "`SendHeader` TEXT(255), "
                                 "`SendEmail` TEXT, "
                                 "`SendSMTP` TEXT(255), "
                                 "`SendPort` TEXT(255), "
                                 "`SendAuth` Logical, "
                                 "`SendLogin` TEXT(255), "
                                 "`SendPsw` TEXT(255), "
                                 "`SendFile` TEXT(255), "
                                 "`SendFTPHost` TEXT(255), "
                                 "`SendFTPLogin` TEXT(255), "
                                 "`SendFTPPsw` TEXT(255), "
                                 "`SendFTPFile` TEXT(255), "
                                 "`RecMailFTP` INTEGER, "
                                 "`RecPOP` TEXT(255), "
                                 "`RecPort` TEXT(255), "
                                 "`RecLogin` TEXT(255), "
                                 "`RecPsw` TEXT(255), "
                                 "`RecHeader` TEXT(255), "
                                 "`RecDir` TEXT(255), "
                                 "`RecDelFile` Logical, "
                                 "`RecOld` INTEGER, "
                                 "`RecFTPHost` TEXT(255), "
                                 "`RecFtpLogin` TEXT(255), "
                                 "`RecFTPPsw` TEXT(255), "
                                 "`RecFTPFile` TEXT(255), "
                                 "`AutoExchange` INTEGER, "
                                 "`LastDo` DATETIME)";

const char* const kCreateSyncTimes
    = "CREATE TABLE `sync_times` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `Base_id` INTEGER, `Day` INTEGER, "
      "`Time` DATETIME, `Type` INTEGER, CONSTRAINT `FKBaseID` FOREIGN KEY (`Base_id`) REFERENCES `bases` "
      "(`ID`) ON UPDATE CASCADE ON DELETE CASCADE)";

const char* const kCreateGd
    = "CREATE TABLE `gd` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `name` TEXT(50), `Auto` Logical, "
      "`Type` INTEGER, `Time` DATETIME, `Interval` INTEGER, `Period1` INTEGER, `Period2` INTEGER, "
      "`Start` DATETIME, `LastDo` DATETIME)";

const char* const kCreateGdItems
    = "CREATE TABLE `gd_items` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `gd_id` INTEGER, `base_id` INTEGER, "
      "`ItemType` Logical, `Type` INTEGER, `WriteIfRead` Logical, `LastDo` DATETIME, "
      "CONSTRAINT `FKBASE2_ID` FOREIGN KEY (`base_id`) REFERENCES `bases` (`ID`) ON UPDATE CASCADE "
      "ON DELETE CASCADE, "
      "CONSTRAINT `FKGD_ID` FOREIGN KEY (`gd_id`) REFERENCES `gd` (`id`) ON UPDATE CASCADE ON DELETE "
      "CASCADE)";

QString createFileShot(const char* table, const char* constraint)
{
    return QStringLiteral("CREATE TABLE `%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `Base_id` INTEGER, "
                          "`File` TEXT, `DT` DATETIME, `Size` INTEGER, CONSTRAINT `%2` FOREIGN KEY "
                          "(`Base_id`) REFERENCES `bases` (`ID`) ON UPDATE CASCADE ON DELETE CASCADE)")
        .arg(QLatin1String(table), QLatin1String(constraint));
}

struct Column
{
    const char* name;
    const char* type;
    QVariant fill; ///< null: existing rows keep NULL
};

QList<Column> step2Before()
{
    return {
        { "RecFTPProxyType", "INTEGER", 0 },
        { "RecFTPProxyHost", "TEXT(255)", {} },
        { "RecFTPProxyPort", "INTEGER", 3121 },
        { "RecFTPProxyUser", "TEXT(255)", {} },
        { "RecFTPProxyPsw", "TEXT(255)", {} },
        { "SendFTPProxyType", "INTEGER", 0 },
        { "SendFTPProxyHost", "TEXT(255)", {} },
        { "SendFTPProxyPort", "INTEGER", 3121 },
        { "SendFTPProxyUser", "TEXT(255)", {} },
        { "SendFTPProxyPsw", "TEXT(255)", {} },
        { "RecMono", "TEXT(1)", QStringLiteral("n") },
    };
}

QList<Column> step2After()
{
    // BaseCode gets the unlimited text it is altered to every start, at once (see alterColumns).
    return {
        { "BaseCode", "TEXT", QString(QLatin1String("")) },
        { "SendTLS", "Logical", DbValue::yes(false) },
    };
}

QList<Column> step7Columns()
{
    // "c:\" of the shipped program is the user's home folder here.
    const QString home = QDir::homePath() + QLatin1Char('/');
    const QString empty(QLatin1String(""));
    return {
        { "LastRecDate", "DATETIME", {} },
        { "RecLocalFilename", "TEXT(255)", {} },
        { "SendLocalFilename", "TEXT(255)", {} },
        { "RecFTPPort", "TEXT(4)", QStringLiteral("21") },
        { "SendFTPPort", "TEXT(4)", QStringLiteral("21") },
        { "OneSTimeout", "INTEGER", 20 },
        { "RecHardFreeUsers", "TEXT(1)", QStringLiteral("n") },
        { "RecCheckOldFile", "TEXT(1)", QStringLiteral("y") },
        { "InjSend", "TEXT(1)", QStringLiteral("n") },
        { "InjSendPath", "TEXT(255)", home },
        { "InjSendMask", "TEXT(255)", QStringLiteral("*.*") },
        { "InjSendType", "TEXT(1)", QStringLiteral("2") },
        { "InjSendExc", "TEXT", empty },
        { "InjRec", "TEXT(1)", QStringLiteral("n") },
        { "InjRecPath", "TEXT(255)", home },
        { "InjRecExc", "TEXT", empty },
    };
}

QString quoted(const QString& name)
{
    return QLatin1Char('`') + name + QLatin1Char('`');
}

// The probe: which columns a table has. Missing is an empty list, not an error, so that a busy or
// broken file is reported instead of being taken for a missing table.
bool hasColumn(const QStringList& columns, const char* name)
{
    return columns.contains(QLatin1String(name), Qt::CaseInsensitive);
}

void addMissing(const QString& table, const QList<Column>& wanted)
{
    const QStringList present = SchemaUpgrade::columns(table);
    for (const Column& column : wanted) {
        if (hasColumn(present, column.name))
            continue;
        const QString name = QLatin1String(column.name);
        Database::run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                          .arg(quoted(table), quoted(name), QLatin1String(column.type)));
        if (!column.fill.isNull())
            Database::run(QStringLiteral("UPDATE %1 SET %2 = :v").arg(quoted(table), quoted(name)),
                { { QStringLiteral("v"), column.fill } });
    }
}

void createMissing(const QString& table, const QString& statement)
{
    if (SchemaUpgrade::columns(table).isEmpty())
        Database::run(statement);
}

void alterColumns()
{
    // ALTER COLUMN has no SQLite form. Its purpose, text without a length limit for BaseCode and
    // SendEmail and integers for the two transports, is given when the columns are made (declared
    // widths are never enforced). What stays is the failure Jet gives when a column is missing.
    Database::run(
        QStringLiteral("SELECT `BaseCode`, `SendEmail`, `RecMailFTP`, `SendMailFTP` FROM `bases` LIMIT 0"));
}

void createBasesStep()
{
    createMissing(QStringLiteral("bases"), QLatin1String(kCreateBases));
}

void step2()
{
    // The old local-transfer flags go between RecMono and BaseCode.
    const QString bases = QStringLiteral("bases");
    addMissing(bases, step2Before());
    const QStringList present = SchemaUpgrade::columns(bases);
    for (const char* old : { "RecFTPLocal", "SendFTPLocal" }) {
        if (hasColumn(present, old))
            Database::run(
                QStringLiteral("ALTER TABLE `bases` DROP COLUMN %1").arg(quoted(QLatin1String(old))));
    }
    addMissing(bases, step2After());
}

void step3()
{
    const QString syncTimes = QStringLiteral("sync_times");
    createMissing(syncTimes, QLatin1String(kCreateSyncTimes));
    addMissing(syncTimes, { { "try_count", "INTEGER", 0 }, { "try_used", "INTEGER", 0 } });
}

void step4()
{
    addMissing(
        QStringLiteral("bases"), { { "LastDoRead", "DATETIME", {} }, { "LastDoWrite", "DATETIME", {} } });
}

void step5()
{
    addMissing(
        QStringLiteral("sync_times"), { { "WriteIfRead", "Logical", {} }, { "Interval", "INTEGER", 10 } });
}

void step6()
{
    createMissing(QStringLiteral("gd"), QLatin1String(kCreateGd));
    createMissing(QStringLiteral("gd_items"), QLatin1String(kCreateGdItems));
}

void step7()
{
    addMissing(QStringLiteral("bases"), step7Columns());
}

void step8()
{
    addMissing(QStringLiteral("sync_times"),
        {
            { "TimeBorder", "TEXT(1)", QStringLiteral("n") },
            { "TimeBorderFrom", "DATETIME", DbValue::timeOfDay(QTime(0, 0, 0)) },
            { "TimeBorderTo", "DATETIME", DbValue::timeOfDay(QTime(23, 59, 59)) },
        });
}

void step9()
{
    alterColumns();
}

void step10()
{
    createMissing(QStringLiteral("file_shot"), createFileShot("file_shot", "FKBaseIDFS"));
    createMissing(QStringLiteral("file_shot2"), createFileShot("file_shot2", "FKBaseIDFS2"));
}

// How the mail sessions are protected. Existing bases get 0, so they fetch and send as they did before.
void step11()
{
    addMissing(QStringLiteral("bases"),
        { { "RecTLS", "INTEGER", 0 }, { "SendStartTLS", "Logical", DbValue::yes(false) } });
}

// How the last load and the last unload of each base ended (0 both passed; bit 1 the load failed, bit
// 2 the unload) and when; NULL: not yet.
void step12()
{
    addMissing(
        QStringLiteral("bases"), { { "LastResult", "INTEGER", {} }, { "LastResultAt", "DATETIME", {} } });
}

// How the FTP sessions reach their data and whether they are protected. Existing bases keep active
// mode in clear, as they did before; a base made in the dialog starts passive.
void step13()
{
    addMissing(QStringLiteral("bases"),
        {
            { "RecFTPPassive", "TEXT(1)", QStringLiteral("n") },
            { "SendFTPPassive", "TEXT(1)", QStringLiteral("n") },
            { "RecFTPTLS", "INTEGER", 0 },
            { "SendFTPTLS", "INTEGER", 0 },
        });
}

using Step = void (*)();

void runStep(Step step)
{
    // A column that is present counts as filled the next time, so its ALTER and its fill, and every
    // other change of the step, must reach the file together or not at all (a power cut in between
    // left columns NULL in every row). A deferred BEGIN takes no write lock for a step with nothing to
    // do, so a write-protected file that is up to date still opens.
    Database::run(QStringLiteral("BEGIN"));
    try {
        step();
        Database::run(QStringLiteral("COMMIT"));
    } catch (const Failure&) {
        try {
            Database::run(QStringLiteral("ROLLBACK"));
        } catch (const Failure&) {
            // SQLite has rolled back on its own already.
        }
        throw;
    }
}

// In their order; a new step goes at the end.
const Step kSteps[] = { createBasesStep, step2, step3, step4, step5, step6, step7, step8, step9, step10,
    step11, step12, step13 };

} // namespace

QStringList SchemaUpgrade::columns(const QString& table)
{
    QSqlQuery query = Database::run(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    QStringList names;
    while (query.next())
        names << query.value(1).toString();
    return names;
}

void SchemaUpgrade::createBases()
{
    runStep(createBasesStep);
}

void SchemaUpgrade::run()
{
    for (const Step step : kSteps)
        runStep(step);
}
