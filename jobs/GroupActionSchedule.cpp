#include "jobs/GroupActionSchedule.h"

#include "jobs/JobHost.h"
#include "jobs/ScheduleDecision.h"
#include "jobs/StoredWallClock.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlQuery>

namespace {

enum Column
{
    Name,
    Id,
    LastDo,
    Type,
    Time,
    Interval,
};

const char* const kColumnNames[] = { "name", "id", "LastDo", "type", "Time", "Interval" };

Failure bad(const QSqlQuery& query, Column column)
{
    return Failure(QStringLiteral("Неверное значение \"%1\" в поле %2 группового действия \"%3\"")
                       .arg(query.value(int(column)).toString(), QLatin1String(kColumnNames[column]),
                           query.value(int(Name)).toString()));
}

int integer(const QSqlQuery& query, Column column)
{
    const QVariant raw = query.value(int(column));
    if (raw.isNull())
        return 0;
    bool ok = false;
    const int value
        = raw.typeId() == QMetaType::QString ? raw.toString().trimmed().toInt(&ok) : raw.toInt(&ok);
    if (!ok)
        throw bad(query, column);
    return value;
}

// NULL and empty are the zero date-time, i.e. long ago.
qint64 wallClock(const QSqlQuery& query, Column column)
{
    const QVariant raw = query.value(int(column));
    const QString text = raw.toString();
    if (raw.isNull() || text.isEmpty())
        return 0;
    qint64 value = 0;
    if (!StoredWallClock::parse(text, &value))
        throw bad(query, column);
    return value;
}

} // namespace

QString GroupActionSchedule::query(int weekday)
{
    return QStringLiteral("SELECT `name`, `id`, `LastDo`, `type`, `Time`, `Interval`  FROM `gd`  "
                          "WHERE `Auto` = :AU AND (`type`=")
        + QString::number(weekday) + QStringLiteral(" OR `type`>6)  ORDER BY `Name` COLLATE ")
        + Database::NameCollation + QLatin1Char(';');
}

const GroupActionSchedule::Rows& GroupActionSchedule::todaysRows(int weekday)
{
    const Database::ChangeStamp stamp = Database::changeStamp();
    const bool known = stamp.dataVersion >= 0 && stamp.ownChanges >= 0;
    if (m_rows && known && m_rows->stamp == stamp && m_rows->weekday == weekday)
        return *m_rows;

    m_rows.reset();
    Rows rows;
    rows.stamp = known ? stamp : Database::ChangeStamp {};
    rows.weekday = weekday;
    {
        QSqlQuery query = Database::run(
            GroupActionSchedule::query(weekday), { { QStringLiteral("AU"), DbValue::yes(true) } });
        try {
            while (query.next()) {
                Row row;
                row.time.id = integer(query, Id);
                row.time.type = integer(query, Type);
                row.time.interval = integer(query, Interval);
                constexpr qint64 day = 86400000;
                const qint64 time = wallClock(query, Time);
                row.time.time = QTime::fromMSecsSinceStartOfDay(int(((time % day) + day) % day));
                row.lastDo = wallClock(query, LastDo);
                rows.rows.append(row);
            }
        } catch (const Failure& failure) {
            rows.unreadable = failure;
        }
        // Nothing is written while the read is open: a job's write would make it stale.
        query.finish();
    }
    m_rows = std::move(rows);
    return *m_rows;
}

void GroupActionSchedule::run(JobHost& host, const QDateTime& now)
{
    const qint64 wallNow = ScheduleDecision::wallClock(now);
    const Rows& rows = todaysRows(ScheduleDecision::weekdayNumber(now.date()));
    QList<qint32> due;
    for (const Row& row : rows.rows) {
        if (GroupActionDecision::isDue(row.time, row.lastDo, wallNow))
            due.append(row.time.id);
    }
    const std::optional<Failure> unreadable = rows.unreadable;
    for (const qint32 id : std::as_const(due))
        host.startGroupAction(id);
    if (unreadable)
        throw *unreadable;
}
