/*
 * Creates a settings database in a temporary folder and fills it with rows for the scheduler
 * tests. addBase() and addEntry() lay the caller's columns over defaults and pass the map to
 * insert(), which brings times into their stored form and reads the new id back through value(). A
 * fixture object must exist before the static functions are used, since its constructor opens the
 * database they write to.
 */
#include "tests/scheduler/ScheduleFixture.h"

#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"

#include <QStringList>
#include <QTest>

namespace {

qint32 insert(const QString& table, const QVariantMap& values)
{
    QStringList names;
    QStringList placeholders;
    QVariantMap stored;
    // Names and placeholders are gathered in one pass over the map, so the two lists stay in step.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
        placeholders.append(QLatin1Char(':') + it.key());
        const QVariant& value = it.value();
        if (value.metaType().id() == QMetaType::QTime)
            stored.insert(it.key(), DbValue::timeOfDay(value.toTime()));
        else if (value.metaType().id() == QMetaType::QDateTime)
            stored.insert(it.key(), DbValue::dateTime(value.toDateTime()));
        else
            stored.insert(it.key(), value);
    }
    Database::run(QStringLiteral("INSERT INTO `%1` (%2) VALUES (%3)")
                      .arg(table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))),
        stored);
    // Gives the new row as long as ids grow and nothing else inserts into the table in between.
    return ScheduleFixture::value(QStringLiteral("SELECT MAX(`id`) FROM `%1`").arg(table)).toInt();
}

} // namespace

ScheduleFixture::ScheduleFixture()
{
    if (!SettingsDatabase::open(Database::path()))
        qFatal("the settings database could not be created");
}

qint32 ScheduleFixture::addBase(const QString& name, bool autoExchange, const QVariantMap& columns)
{
    QVariantMap values { { QStringLiteral("Name"), name },
        { QStringLiteral("AutoExchange"), autoExchange ? 1 : 0 } };
    values.insert(columns);
    return insert(QStringLiteral("bases"), values);
}

qint32 ScheduleFixture::addEntry(qint32 baseId, const QVariantMap& columns)
{
    QVariantMap values { { QStringLiteral("Base_id"), baseId }, { QStringLiteral("Day"), 8 },
        { QStringLiteral("Time"), QTime(0, 0) }, { QStringLiteral("Type"), 2 },
        { QStringLiteral("WriteIfRead"), 0 }, { QStringLiteral("Interval"), 10 },
        { QStringLiteral("try_count"), 0 }, { QStringLiteral("try_used"), 0 },
        { QStringLiteral("TimeBorder"), QStringLiteral("n") },
        { QStringLiteral("TimeBorderFrom"), QTime(0, 0) },
        { QStringLiteral("TimeBorderTo"), QTime(23, 59, 59) } };
    // Replaces the value of a key that is already there: a given `Day` of 7 takes the place of 8,
    // and the other defaults stay.
    values.insert(columns);
    return insert(QStringLiteral("sync_times"), values);
}

QVariant ScheduleFixture::value(const QString& sql)
{
    QSqlQuery query = Database::run(sql);
    // Without a row the result is an invalid QVariant, which toInt() turns into 0.
    return query.next() ? query.value(0) : QVariant();
}
