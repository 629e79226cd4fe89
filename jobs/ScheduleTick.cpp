/*
 * Runs one scheduler pass in two halves, so that the slow read between them can happen on another
 * thread. The first half notes the time, the weekday and the database's change stamp, and decides
 * at once if the kept rows match them. Otherwise fresh rows are read, and the second half accepts
 * them only if the stamp has not moved. Accepted rows are kept for later ticks and drive three
 * steps in order: exchange entries, group actions, automatic archive. A read failure travels with
 * the rows and is thrown at its own step, after the earlier steps have run.
 */
#include "jobs/ScheduleTick.h"

#include "jobs/ArcScheduleDecision.h"
#include "jobs/JobHost.h"
#include "jobs/ScheduleDecision.h"
#include "jobs/StoredWallClock.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlQuery>

#include <limits>
#include <optional>

namespace {

// Positions of the columns of exchangeQuery().
enum Column
{
    BaseId,
    LastDo,
    LastDoRead,
    LastDoWrite,
    Day,
    Time,
    Type,
    WriteIfRead,
    Interval,
    TryCount,
    TryUsed,
    EntryId,
    TimeBorder,
    TimeBorderFrom,
    TimeBorderTo,
    Name,
};

// Indexed by Column when a bad value is reported. The enum, this array and the SELECT list of
// exchangeQuery() must keep the same order, or values are read from the wrong column.
const char* const kColumnNames[]
    = { "ID", "LastDo", "LastDoRead", "LastDoWrite", "Day", "Time", "Type", "WriteIfRead", "Interval",
          "try_count", "try_used", "id", "TimeBorder", "TimeBorderFrom", "TimeBorderTo", "Name" };

// Reads the values of one row as the decision needs them; a value that is there but cannot be read
// ends the tick with a text that names the base, the column and the value.
class QueryRow final
{
public:
    explicit QueryRow(const QSqlQuery& query)
        : m_query(query)
    { }

    QVariant value(Column column) const { return m_query.value(int(column)); }

    bool isNull(Column column) const { return m_query.isNull(int(column)); }

    int integer(Column column) const
    {
        const QVariant raw = value(column);
        if (raw.isNull())
            return 0;
        bool ok = false;
        qlonglong number = 0;
        // The same column may deliver an integer, a real or a text, so each kind gets its own
        // conversion, and all of them meet the range check below.
        switch (raw.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            number = raw.toLongLong(&ok);
            break;
        case QMetaType::Double: {
            const double real = raw.toDouble();
            // The range is tested before the cast, because casting a double that does not fit is
            // undefined. 3.0 passes, 3.5 fails the last comparison, and NaN fails the first.
            ok = real >= double(std::numeric_limits<int>::min())
                && real <= double(std::numeric_limits<int>::max()) && real == double(qlonglong(real));
            number = ok ? qlonglong(real) : 0;
            break;
        }
        default:
            // Text such as " 15 " gives 15. Empty text does not convert and is reported as bad,
            // unlike NULL, which has already given 0.
            number = raw.toString().trimmed().toLongLong(&ok);
            break;
        }
        if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            throw bad(column, raw);
        return int(number);
    }

    /// Wall-clock milliseconds (ScheduleDecision::wallClock); NULL and empty give the zero date-time.
    qint64 wallClock(Column column) const
    {
        const QVariant raw = value(column);
        if (raw.isNull())
            return 0;
        const QString text = raw.toString();
        if (text.isEmpty())
            return 0;
        qint64 result = 0;
        if (!StoredWallClock::parse(text, &result))
            throw bad(column, raw);
        return result;
    }

    /// The time of day of a stored value; NULL counts as midnight, as the zero date-time does.
    QTime timeOfDay(Column column) const
    {
        constexpr qint64 day = 86400000;
        const qint64 wall = wallClock(column);
        // The second modulo handles moments before the zero date-time: -3600000 leaves a negative
        // rest, and adding a day gives 82800000, which is 23:00.
        return QTime::fromMSecsSinceStartOfDay(int(((wall % day) + day) % day));
    }

private:
    Failure bad(Column column, const QVariant& raw) const
    {
        // All three texts go into one arg() call, so a "%2" inside the stored value is not taken
        // for a placeholder. The base name is read raw, so building the message cannot fail on
        // another bad value.
        return Failure(QStringLiteral("Неверное значение \"%1\" в поле %2 расписания ИБ \"%3\"")
                           .arg(raw.toString(), QLatin1String(kColumnNames[column]), value(Name).toString()));
    }

    // Refers to the live query, so the object is valid only while that query exists and shows the
    // row it is on.
    const QSqlQuery& m_query;
};

// The entry of the query's current row; last gets its base's last-done time of the entry's type.
ScheduleEntry readEntry(const QueryRow& row, qint64* last)
{
    ScheduleEntry entry;
    entry.baseId = row.integer(BaseId);
    entry.entryId = row.integer(EntryId);
    entry.day = row.integer(Day);
    // An empty type is none of load and unload, as the exchange dialog shows it.
    entry.type = row.isNull(Type) ? 2 : row.integer(Type);
    *last = row.wallClock(entry.type == 0 ? LastDoRead : entry.type == 1 ? LastDoWrite : LastDo);
    // Only the columns that this kind of entry uses are parsed, so an unreadable Time does not
    // stop an interval entry, nor does a bad TimeBorderFrom when no window is set.
    if (entry.day == 8) {
        entry.interval = row.integer(Interval);
        entry.timeBorder = row.value(TimeBorder).toString();
        if (entry.timeBorder == QLatin1String("y")) {
            entry.timeBorderFrom = row.timeOfDay(TimeBorderFrom);
            entry.timeBorderTo = row.timeOfDay(TimeBorderTo);
        }
    } else {
        entry.time = row.timeOfDay(Time);
    }
    entry.tryCount = row.integer(TryCount);
    entry.tryUsed = row.integer(TryUsed);
    entry.writeIfRead = DbValue::isYes(row.value(WriteIfRead));
    return entry;
}

} // namespace

ScheduleTick::ScheduleTick(JobHost& host)
    : m_host(host)
{ }

void ScheduleTick::run()
{
    if (!begin(Clock::instance().now()))
        complete(read(m_pending.weekday));
}

bool ScheduleTick::begin(const QDateTime& now)
{
    m_pending.now = now;
    m_pending.weekday = ScheduleDecision::weekdayNumber(now.date());
    // Taken before any read. A write that slips in during the read then makes the kept rows look
    // outdated; a stamp taken afterwards would pass old rows off as current.
    const Database::ChangeStamp stamp = Database::changeStamp();
    // A negative part means the stamp is unknown. Such a tick never trusts the kept rows and reads
    // afresh.
    const bool known = stamp.dataVersion >= 0 && stamp.ownChanges >= 0;
    m_pending.stamp = known ? stamp : Database::ChangeStamp {};
    // The weekday counts as well as the stamp, because the query selects by it: after midnight an
    // unchanged database gives other rows.
    const bool current = known && m_rows && m_rows->stamp == stamp && m_rows->weekday == m_pending.weekday
        && m_groupActions.isCurrent(stamp, m_pending.weekday);
    if (!current)
        return false;
    exchangeEntries(now);
    m_groupActions.decide(m_host, now);
    automaticArchive(now);
    return true;
}

bool ScheduleTick::finish(Reading reading)
{
    const Database::ChangeStamp stamp = Database::changeStamp();
    const bool known = stamp.dataVersion >= 0 && stamp.ownChanges >= 0;
    // The new stamp becomes the one the next reading is measured against. If begin() saw A and
    // this call sees B, the reading is refused, and the next one passes if the stamp is still B.
    // An unknown stamp is refused each time, so a caller needs finishHere() as a way out. The time
    // of begin() stays in force throughout.
    if (!known || stamp != m_pending.stamp) {
        m_pending.stamp = known ? stamp : Database::ChangeStamp {};
        return false;
    }
    complete(std::move(reading));
    return true;
}

void ScheduleTick::finishHere()
{
    const Database::ChangeStamp stamp = Database::changeStamp();
    const bool known = stamp.dataVersion >= 0 && stamp.ownChanges >= 0;
    // Nothing is compared here: the read and the decisions follow each other on this thread, and
    // the stamp only marks the rows for later ticks.
    m_pending.stamp = known ? stamp : Database::ChangeStamp {};
    complete(read(m_pending.weekday));
}

ScheduleTick::Reading ScheduleTick::read(int weekday)
{
    Reading reading;
    // Each query has its own try, so a failure in one still lets the other's rows be read and
    // kept.
    try {
        reading.exchange = readExchange(weekday);
    } catch (const Failure& failure) {
        reading.exchangeFailed = failure;
    }
    try {
        reading.groups = GroupActionSchedule::read(weekday);
    } catch (const Failure& failure) {
        reading.groupsFailed = failure;
    }
    return reading;
}

void ScheduleTick::complete(Reading reading)
{
    // Rows that came with a failed query are kept by nobody: the next tick reads again.
    m_rows.reset();
    if (!reading.exchangeFailed) {
        // The reading arrives without a stamp; it gets the one taken before the read began.
        reading.exchange.stamp = m_pending.stamp;
        reading.exchange.weekday = m_pending.weekday;
        m_rows = std::move(reading.exchange);
    }
    if (!reading.groupsFailed) {
        reading.groups.stamp = m_pending.stamp;
        reading.groups.weekday = m_pending.weekday;
        m_groupActions.keep(std::move(reading.groups));
    } else {
        // Overwrites the rows of an earlier tick, which would otherwise stay in place after the
        // failed read.
        m_groupActions.keep(GroupActionSchedule::Rows {});
    }
    // Thrown only after both results are stored, so group rows that were read well are kept even
    // though this tick runs none of its steps.
    if (reading.exchangeFailed)
        throw *reading.exchangeFailed;
    exchangeEntries(m_pending.now);
    // The exchange jobs have been started by now; a failed group read holds back only the group
    // actions and the archive.
    if (reading.groupsFailed)
        throw *reading.groupsFailed;
    m_groupActions.decide(m_host, m_pending.now);
    automaticArchive(m_pending.now);
}

// Day > 6 brings in the daily (7) and interval (8) entries beside those of the asked weekday; on a
// Wednesday :Day is 2. The sort order is also the order in which jobs are started.
QString ScheduleTick::exchangeQuery()
{
    return QStringLiteral(
               "SELECT `Bases`.`id`, `Bases`.`LastDo`, `Bases`.`LastDoRead`, `Bases`.`LastDoWrite`, "
               "`sync_times`.`Day`, `sync_times`.`Time`, `sync_times`.`Type`, `sync_times`.`WriteIfRead`, "
               "`sync_times`.`Interval`, `sync_times`.`try_count`, `sync_times`.`try_used`, "
               "`sync_times`.`id` AS `STID`, `sync_times`.`TimeBorder`, `sync_times`.`TimeBorderFrom`, "
               "`sync_times`.`TimeBorderTo`, `Bases`.`Name` "
               "FROM `Bases`, `sync_times` "
               "WHERE `Bases`.`AutoExchange` = :AutoExchange AND `sync_times`.`Base_id` = `Bases`.`id` "
               "AND (`sync_times`.`Day` = :Day OR `sync_times`.`Day` > 6) "
               "ORDER BY `Bases`.`Name` COLLATE ")
        + Database::NameCollation + QStringLiteral(", `sync_times`.`id`;");
}

ScheduleTick::Rows ScheduleTick::readExchange(int weekday)
{
    Rows rows;
    rows.weekday = weekday;
    QSqlQuery query = Database::run(
        exchangeQuery(), { { QStringLiteral("AutoExchange"), 1 }, { QStringLiteral("Day"), weekday } });
    // A bad row ends the loop, but the rows before it are returned with the failure beside them. A
    // failure of the query itself arises outside this try and goes up to read().
    try {
        while (query.next()) {
            Row row;
            row.entry = readEntry(QueryRow(query), &row.last);
            rows.rows.append(std::move(row));
        }
    } catch (const Failure& failure) {
        rows.unreadable = failure;
    }
    // The read ends before anything is written: a write from a connection whose read began before
    // a job's write fails at once as "database is locked".
    query.finish();
    return rows;
}

void ScheduleTick::exchangeEntries(const QDateTime& now)
{
    struct Due
    {
        ScheduleDecision::Action action;
        ScheduleEntry entry;
    };
    const qint64 wallNow = ScheduleDecision::wallClock(now);
    if (!m_rows)
        return;
    const Rows& rows = *m_rows;
    // Decisions come first and starts second, so every entry is judged on the same rows and the
    // same moment. The list holds copies, so the second loop does not depend on m_rows while the
    // host starts jobs.
    QList<Due> due;
    for (const Row& row : rows.rows) {
        const ScheduleDecision::Action action = ScheduleDecision::decide(row.entry, row.last, wallNow);
        if (action != ScheduleDecision::Action::Skip)
            due.append({ action, row.entry });
    }
    const std::optional<Failure> unreadable = rows.unreadable;
    for (const Due& run : std::as_const(due)) {
        const ScheduleEntry& entry = run.entry;
        // The write moves last to now, so the entry stops being due: with time 09:00 and its
        // attempts used up at 09:05, it waits for its next day and then has its attempts back.
        if (run.action == ScheduleDecision::Action::MarkDone)
            markScheduleDone(entry.baseId, entry.entryId, ScheduleDecision::lastDoneColumn(entry.type), now);
        else if (entry.type == 0)
            m_host.startLoad(entry.baseId, entry.entryId);
        else if (entry.type == 1)
            m_host.startUnload(entry.baseId, false, entry.entryId);
        else
            m_host.startLoadUnload(entry.baseId, entry.writeIfRead, entry.entryId);
    }
    // The rows before the one that could not be read have had their turn; the rest waits.
    if (unreadable)
        throw *unreadable;
}

void ScheduleTick::automaticArchive(const QDateTime& now)
{
    if (!ArcScheduleDecision::isDue(m_host.arcOptions(), now))
        return;
    m_host.startArchive();
    // Reached only if startArchive() returned normally, so a start that throws is not reported as
    // made.
    m_host.automaticArchiveStarted(now);
}

void ScheduleTick::markScheduleDone(
    qint32 baseId, qint32 entryId, const QString& column, const QDateTime& now)
{
    // The column name goes into the statement text: only the three last-done columns may.
    if (column != ScheduleDecision::lastDoneColumn(0) && column != ScheduleDecision::lastDoneColumn(1)
        && column != ScheduleDecision::lastDoneColumn(2))
        throw Failure(QStringLiteral("Неизвестное поле времени обмена: ") + column);
    Database::run(QStringLiteral("UPDATE `Bases` SET `") + column + QStringLiteral("`=:ld WHERE `ID`=:id;"),
        { { QStringLiteral("ld"), DbValue::dateTime(now) }, { QStringLiteral("id"), baseId } });
    // Without this reset tryUsed would stay at the limit, and the next due run would again be
    // marked as done without starting a job.
    Database::run(
        QStringLiteral("UPDATE `sync_times` SET `try_used`=0 WHERE `ID`=") + QString::number(entryId));
}
