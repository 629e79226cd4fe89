#include "jobs/ScheduleDecision.h"

namespace {

bool intervalDue(const ScheduleEntry& entry, const QDateTime& last, const QDateTime& now)
{
    if (entry.timeBorder == QLatin1String("y")) {
        const QTime time = now.time();
        if (time < entry.timeBorderFrom || time > entry.timeBorderTo)
            return false;
    } else if (entry.timeBorder != QLatin1String("n")) {
        return false;
    }
    const double minutes = double(last.msecsTo(now)) / 60000.0;
    return minutes > double(entry.interval);
}

bool timeOfDayDue(const ScheduleEntry& entry, const QDateTime& last, const QDateTime& now)
{
    if (entry.day <= 6 && entry.day != ScheduleDecision::weekdayNumber(now.date()))
        return false;
    if (now.time() < entry.time)
        return false;
    const QDateTime due(now.date(), entry.time);
    return due > last;
}

} // namespace

ScheduleDecision::Action ScheduleDecision::decide(
    const ScheduleEntry& entry, const QDateTime& last, const QDateTime& now)
{
    const QDateTime since = last.isValid() ? last : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    const bool due = entry.day == 8 ? intervalDue(entry, since, now) : timeOfDayDue(entry, since, now);
    if (!due)
        return Action::Skip;
    if (entry.tryCount != 0 && entry.tryUsed >= entry.tryCount)
        return entry.tryCount >= 1 ? Action::MarkDone : Action::Skip;
    return Action::Start;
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
