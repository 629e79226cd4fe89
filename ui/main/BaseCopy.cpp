/*
 * Copies one row of bases together with its sync_times rows. The statements are built from the
 * records as read, so a new column is copied without a change here; only Name and base_id get
 * special treatment. insertStatement and parameters both skip the first column, which must
 * therefore be the id, so that the engine assigns a new one. copyBase inserts the base first,
 * because the schedule entries need its new id.
 */
#include "ui/main/BaseCopy.h"

#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlField>
#include <QSqlRecord>

namespace {

QString quoted(const QString& identifier)
{
    QString escaped = identifier;
    // A backtick inside the name is doubled, so a`b is written as `a``b`.
    escaped.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + escaped + QLatin1Char('`');
}

// Declared column types, lower-cased, by column name lower-cased.
QHash<QString, QString> declaredTypes(const QString& table)
{
    QHash<QString, QString> types;
    QSqlQuery query = Database::run(QStringLiteral("PRAGMA table_info(") + quoted(table) + QLatin1Char(')'));
    while (query.next())
        types.insert(query.value(1).toString().toLower(), query.value(2).toString().toLower());
    return types;
}

// What a NULL of the source becomes in the copy: the zero date-time in a date-time column, 0 in a
// number column. A NULL text stays NULL: "0" would become a password or a name nobody typed.
QVariant copyOfNull(const QString& declaredType)
{
    // Types are matched by substring: "datetime" and "timestamp" land here, "varchar(50)" in the
    // next case, and "integer" or a column without a type falls through to 0.
    if (declaredType.contains(QLatin1String("date")) || declaredType.contains(QLatin1String("time")))
        return DbValue::dateTime(DbValue::zeroDateTime());
    if (declaredType.contains(QLatin1String("text")) || declaredType.contains(QLatin1String("char"))
        || declaredType.contains(QLatin1String("memo")) || declaredType.contains(QLatin1String("clob")))
        return QVariant(QMetaType::fromType<QString>());
    return 0;
}

} // namespace

QString BaseCopy::insertStatement(const QString& table, const QSqlRecord& record)
{
    QStringList names;
    QStringList placeholders;
    for (int i = 1; i < record.count(); ++i) {
        names.append(quoted(record.fieldName(i)));
        // The name after the colon must equal the key that parameters uses for the same column.
        placeholders.append(QLatin1Char(':') + record.fieldName(i));
    }
    return QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (")
        + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
        + placeholders.join(QStringLiteral(", ")) + QStringLiteral(");");
}

QVariantMap BaseCopy::parameters(const QSqlRecord& record, const QString& table)
{
    const QHash<QString, QString> types = declaredTypes(table);
    QVariantMap values;
    for (int i = 1; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        const QVariant value = record.value(i);
        values.insert(name, value.isNull() ? copyOfNull(types.value(name.toLower())) : value);
    }
    return values;
}

qint32 BaseCopy::copyBase(qint32 sourceId)
{
    const QString id = QString::number(sourceId);
    QSqlQuery source = Database::run(QStringLiteral("SELECT * FROM `bases` WHERE `id`=") + id);
    if (!source.next())
        return 0;
    const QSqlRecord base = source.record();
    QVariantMap values = parameters(base, QStringLiteral("bases"));
    for (auto it = values.begin(); it != values.end(); ++it) {
        // The name is read from the source record, so a NULL name leaves just the prefix.
        if (it.key().compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
            it.value() = QString(QStringLiteral("Новая на основе: ") + base.value(it.key()).toString());
    }
    Database::run(insertStatement(QStringLiteral("bases"), base), values);

    // Takes the highest id for the row just inserted, which holds as long as ids grow and nothing
    // else inserts a base in between.
    QSqlQuery newest = Database::run(QStringLiteral("SELECT MAX(`id`) FROM `bases`;"));
    const qint32 newId = newest.next() ? newest.value(0).toInt() : 0;

    QSqlQuery entries = Database::run(QStringLiteral("SELECT * FROM `sync_times` WHERE `base_id`=") + id);
    // The rows are read to the end before the first insert, so the SELECT is not still running
    // while the same table is written.
    QList<QSqlRecord> rows;
    while (entries.next())
        rows.append(entries.record());
    for (const QSqlRecord& entry : rows) {
        QVariantMap entryValues = parameters(entry, QStringLiteral("sync_times"));
        for (auto it = entryValues.begin(); it != entryValues.end(); ++it) {
            if (it.key().compare(QLatin1String("base_id"), Qt::CaseInsensitive) == 0)
                it.value() = newId;
        }
        Database::run(insertStatement(QStringLiteral("sync_times"), entry), entryValues);
    }
    return newId;
}
