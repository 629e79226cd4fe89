/*
 * Decides whether a schedule entry starts now, is skipped, or is counted as done because its
 * attempts are used up. Times become wall-clock milliseconds first; day 8 then goes by the minutes
 * since the last run, other days by a due moment within today. Nothing is stored between calls.
 */
#include "jobs/ScheduleDecision.h"

namespace {

constexpr qint64 kDay = 86400000;
// 1899-12-30, the zero date-time, was a Saturday.
constexpr qint64 kZeroWeekday = 5;
const qint64 kZeroJulianDay = QDate(1899, 12, 30).toJulianDay();

qint64 floorDiv(qint64 value, qint64 divisor)
{
    // Division truncates toward zero, so -1 ms would land in day 0; the correction gives day -1.
    // The divisor must be positive.
    const qint64 quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

// Monday 0 … Sunday 6 of a day counted from the zero date-time.
int weekdayOf(qint64 day)
{
    // Day 0 gives 5, Saturday; day 2 gives 7 % 7 = 0, Monday.
    const qint64 rest = (day + kZeroWeekday) % 7;
    return int(rest < 0 ? rest + 7 : rest);
}

bool intervalDue(const ScheduleEntry& entry, qint64 last, qint64 now)
{
    if (entry.timeBorder == QLatin1String("y")) {
        const qint64 time = now - floorDiv(now, kDay) * kDay;
        if (time < entry.timeBorderFrom.msecsSinceStartOfDay()
            || time > entry.timeBorderTo.msecsSinceStartOfDay())
            return false;
    } else if (entry.timeBorder != QLatin1String("n")) {
        return false;
    }
    const double minutes = double(now - last) / 60000.0;
    // Strictly more: with interval 10 and a last run at 12:00:00.000, the entry becomes due at
    // 12:10:00.001.
    return minutes > double(entry.interval);
}

bool timeOfDayDue(const ScheduleEntry& entry, qint64 last, qint64 now)
{
    const qint64 today = floorDiv(now, kDay);
    if (entry.day <= 6 && entry.day != weekdayOf(today))
        return false;
    const qint64 due = today * kDay + entry.time.msecsSinceStartOfDay();
    if (now < due)
        return false;
    // With time 09:00, a run recorded at 09:05 blocks the entry until 09:00 on its next day.
    return due > last;
}

} // namespace

ScheduleDecision::Action ScheduleDecision::decide(const ScheduleEntry& entry, qint64 last, qint64 now)
{
    const bool due = entry.day == 8 ? intervalDue(entry, last, now) : timeOfDayDue(entry, last, now);
    if (!due)
        return Action::Skip;
    // With tryCount 3, the third used attempt leads to MarkDone. A negative tryCount is reached
    // even at tryUsed 0 and gives Skip.
    if (entry.tryCount != 0 && entry.tryUsed >= entry.tryCount)
        return entry.tryCount >= 1 ? Action::MarkDone : Action::Skip;
    return Action::Start;
}

ScheduleDecision::Action ScheduleDecision::decide(
    const ScheduleEntry& entry, const QDateTime& last, const QDateTime& now)
{
    return decide(entry, wallClock(last), wallClock(now));
}

qint64 ScheduleDecision::wallClock(const QDateTime& value)
{
    return value.isValid() ? wallClock(value.date(), value.time()) : 0;
}

qint64 ScheduleDecision::wallClock(const QDate& date, const QTime& time)
{
    return (date.toJulianDay() - kZeroJulianDay) * kDay + time.msecsSinceStartOfDay();
}

QString ScheduleDecision::lastDoneColumn(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("LastDoRead");
    case 1:
        return QStringLiteral("LastDoWrite");
    default:
        return QStringLiteral("LastDo");
    }
}

int ScheduleDecision::weekdayNumber(const QDate& date)
{
    return date.dayOfWeek() - 1;
}
