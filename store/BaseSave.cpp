/*
 * Loads a base's schedule entries and saves a base together with them. update() and insert() take
 * the base's values as a map keyed by column name, while the placeholders come from
 * BaseRecord::editedColumns(), so the two must name the same columns. Both hand their steps to
 * inTransaction(), and because Database::run() works on the calling thread's connection, those
 * steps fall inside the transaction begun there.
 */
#include "store/BaseSave.h"

#include "platform/Failure.h"
#include "store/BaseRecord.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlError>

namespace {

// Reads through text, so the integer 5 and the text " 5 " both give 5, while NULL or "abc" gives
// the fallback. ok tells a stored value equal to the fallback from an unreadable one.
int toInt(const QVariant& value, int fallback, bool* ok = nullptr)
{
    bool read = false;
    const int number = value.toString().trimmed().toInt(&read);
    if (ok)
        *ok = read;
    return read ? number : fallback;
}

QTime timeOf(const QVariant& value, QTime fallback)
{
    const QDateTime stored = DbValue::toDateTime(value);
    return stored.isValid() ? stored.time() : fallback;
}

// The keys must match the placeholders of scheduleInsertStatement(), without the colon that
// Database::run() adds. An empty list writes nothing.
void insertRows(qint32 baseId, const QList<ScheduleRowValues>& rows)
{
    const QString sql = BaseSave::scheduleInsertStatement();
    for (const ScheduleRowValues& row : rows) {
        Database::run(sql,
            {
                { QStringLiteral("Base_id"), baseId },
                { QStringLiteral("Day"), row.day },
                { QStringLiteral("Time"), DbValue::timeOfDay(row.time) },
                { QStringLiteral("Type"), row.type },
                { QStringLiteral("WriteIfRead"), DbValue::yes(row.writeIfRead) },
                { QStringLiteral("Interval"), row.interval },
                { QStringLiteral("try_count"), row.tryCount },
                { QStringLiteral("TimeBorder"), DbValue::yn(row.timeBorder) },
                { QStringLiteral("TimeBorderFrom"), DbValue::timeOfDay(row.timeBorderFrom) },
                { QStringLiteral("TimeBorderTo"), DbValue::timeOfDay(row.timeBorderTo) },
            });
    }
}

// Runs the statements of one save so that they take effect together or not at all.
template<typename Steps> void inTransaction(Steps steps)
{
    // Database::run() gets this same connection inside steps only while the path and the read-only
    // mode stay unchanged; otherwise its statements would run outside this transaction.
    QSqlDatabase db = Database::connection();
    if (!db.transaction())
        throw Failure(db.lastError().text());
    try {
        steps();
        if (!db.commit())
            throw Failure(db.lastError().text());
    } catch (...) {
        // Reached by a failed commit as well as by a failed step. The rollback's own result is
        // ignored so that the caller gets the first error.
        db.rollback();
        throw;
    }
}

} // namespace

ScheduleRowValues ScheduleRowValues::fromRecord(const QSqlRecord& record)
{
    ScheduleRowValues row;
    bool dayRead = false;
    row.day = toInt(record.value(QStringLiteral("Day")), 0, &dayRead);
    if (!dayRead || row.day < 0 || row.day > 8)
        row.day = 0;
    row.time = timeOf(record.value(QStringLiteral("Time")), QTime(0, 0));
    const int type = toInt(record.value(QStringLiteral("Type")), 2);
    row.type = (type == 0 || type == 1) ? type : 2;
    row.writeIfRead = DbValue::isYes(record.value(QStringLiteral("WriteIfRead")));
    // Falls back to 1, not to the 10 of a fresh row; a readable number is kept as it is, even 0.
    row.interval = toInt(record.value(QStringLiteral("Interval")), 1);
    row.tryCount = toInt(record.value(QStringLiteral("try_count")), 0);
    row.timeBorder = DbValue::isOn(record.value(QStringLiteral("TimeBorder")));
    row.timeBorderFrom = timeOf(record.value(QStringLiteral("TimeBorderFrom")), QTime(0, 0));
    row.timeBorderTo = timeOf(record.value(QStringLiteral("TimeBorderTo")), QTime(23, 59, 59));
    return row;
}

QList<ScheduleRowValues> ScheduleRowValues::readAll(qint32 baseId)
{
    QSqlQuery query = Database::run(
        QStringLiteral("SELECT * FROM `sync_times` WHERE `Base_id`=") + QString::number(baseId));
    QList<ScheduleRowValues> rows;
    while (query.next())
        rows.append(fromRecord(query.record()));
    return rows;
}

QString BaseSave::updateStatement(qint32 id)
{
    QStringList assignments;
    for (const QString& column : BaseRecord::editedColumns())
        assignments.append(QLatin1Char('`') + column + QStringLiteral("`=:") + column);
    return QStringLiteral("UPDATE `bases` SET ") + assignments.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE `ID`=") + QString::number(id);
}

QString BaseSave::insertStatement()
{
    QStringList names;
    QStringList parameters;
    for (const QString& column : BaseRecord::editedColumns()) {
        names.append(QLatin1Char('`') + column + QLatin1Char('`'));
        parameters.append(QLatin1Char(':') + column);
    }
    return QStringLiteral("INSERT INTO `bases` (") + names.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES (") + parameters.join(QStringLiteral(", ")) + QStringLiteral(");");
}

QString BaseSave::scheduleInsertStatement()
{
    return QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`, `Time`, `Type`, `WriteIfRead`, "
                          "`Interval`, `try_count`, `TimeBorder`, `TimeBorderFrom`, `TimeBorderTo`) VALUES "
                          "(:Base_id, :Day, :Time, :Type, :WriteIfRead, :Interval, :try_count, :TimeBorder, "
                          ":TimeBorderFrom, :TimeBorderTo);");
}

void BaseSave::update(qint32 id, const QVariantMap& parameters, const QList<ScheduleRowValues>& rows)
{
    inTransaction([&] {
        Database::run(updateStatement(id), parameters);
        // Must come before the inserts, or it would remove the new entries too; with no rows
        // given, the base ends up without a schedule.
        Database::run(QStringLiteral("DELETE FROM `sync_times` WHERE `Base_id`=") + QString::number(id));
        insertRows(id, rows);
    });
}

qint32 BaseSave::insert(const QVariantMap& parameters, const QList<ScheduleRowValues>& rows)
{
    qint32 id = -1;
    inTransaction([&] {
        Database::run(insertStatement(), parameters);
        // The INSERT above holds SQLite's write lock until the commit, so no other connection can
        // add a base before the highest id is read.
        QSqlQuery query = Database::run(QStringLiteral("SELECT MAX(`id`) FROM `bases`;"));
        // MAX over an empty table still yields one row, holding NULL, so next() alone would not
        // notice it.
        if (!query.next() || query.value(0).isNull())
            throw Failure(QStringLiteral("Не удалось узнать код новой ИБ."));
        id = query.value(0).toInt();
        insertRows(id, rows);
    });
    return id;
}
