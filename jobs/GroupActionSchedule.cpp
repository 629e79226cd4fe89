/*
 * Reads the scheduled group actions of one weekday, keeps them with the database stamp they were
 * read under, and starts those that are due. On a tick, run() has todaysRows() reuse or re-read
 * the kept rows, then decide() tests each against the clock. A row that cannot be read ends the
 * read but not the tick: its failure travels with the rows and is thrown once the due rows before
 * it have been started. Since it is kept too, later ticks throw it again until the rows are
 * replaced.
 */
#include "jobs/GroupActionSchedule.h"

#include "jobs/JobHost.h"
#include "jobs/ScheduleDecision.h"
#include "jobs/StoredWallClock.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlQuery>

namespace {

// The order must match both the SELECT list in query() and kColumnNames, because values and error
// texts are looked up by these positions.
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

// NULL counts as 0, but an empty or non-numeric text throws. Text is trimmed first, so " 15 "
// reads as 15.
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
    // Weekday 2, for example, selects the types 2, 7 and 8.
    return QStringLiteral("SELECT `name`, `id`, `LastDo`, `type`, `Time`, `Interval`  FROM `gd`  "
                          "WHERE `Auto` = :AU AND (`type`=")
        + QString::number(weekday) + QStringLiteral(" OR `type`>6)  ORDER BY `Name` COLLATE ")
        + Database::NameCollation + QLatin1Char(';');
}

bool GroupActionSchedule::isCurrent(const Database::ChangeStamp& stamp, int weekday) const
{
    // A negative counter marks an unknown stamp, which never matches, so such rows are read afresh
    // on each tick.
    const bool known = stamp.dataVersion >= 0 && stamp.ownChanges >= 0;
    return m_rows && known && m_rows->stamp == stamp && m_rows->weekday == weekday;
}

void GroupActionSchedule::keep(Rows rows)
{
    m_rows = std::move(rows);
}

GroupActionSchedule::Rows GroupActionSchedule::read(int weekday)
{
    Rows rows;
    rows.weekday = weekday;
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
            // The remainder of a negative value is negative in C++, hence the second step:
            // -3600000 becomes 82800000, which is 23:00.
            row.time.time = QTime::fromMSecsSinceStartOfDay(int(((time % day) + day) % day));
            row.lastDo = wallClock(query, LastDo);
            rows.rows.append(row);
        }
    } catch (const Failure& failure) {
        rows.unreadable = failure;
    }
    // Nothing is written while the read is open: a job's write would make it stale.
    query.finish();
    return rows;
}

const GroupActionSchedule::Rows& GroupActionSchedule::todaysRows(int weekday)
{
    // The stamp is taken before the read: a change in between leaves an older stamp on the rows,
    // so the next tick reads again instead of keeping stale ones.
    const Database::ChangeStamp stamp = Database::changeStamp();
    if (isCurrent(stamp, weekday))
        return *m_rows;

    // Dropped first, so a read that throws leaves no outdated rows behind.
    m_rows.reset();
    const bool known = stamp.dataVersion >= 0 && stamp.ownChanges >= 0;
    Rows rows = read(weekday);
    rows.stamp = known ? stamp : Database::ChangeStamp {};
    m_rows = std::move(rows);
    return *m_rows;
}

void GroupActionSchedule::run(JobHost& host, const QDateTime& now)
{
    todaysRows(ScheduleDecision::weekdayNumber(now.date()));
    decide(host, now);
}

void GroupActionSchedule::decide(JobHost& host, const QDateTime& now) const
{
    if (!m_rows)
        return;
    const qint64 wallNow = ScheduleDecision::wallClock(now);
    QList<qint32> due;
    for (const Row& row : m_rows->rows) {
        if (GroupActionDecision::isDue(row.time, row.lastDo, wallNow))
            due.append(row.time.id);
    }
    // The loop below works on local copies alone, so it does not depend on m_rows staying
    // unchanged during the calls to the host.
    const std::optional<Failure> unreadable = m_rows->unreadable;
    for (const qint32 id : std::as_const(due))
        host.startGroupAction(id);
    if (unreadable)
        throw *unreadable;
}
