/*
 * Decides from the settings and the given time alone whether an archive is due, by checking the
 * day first, then the time of day, then the last archive.
 */
#include "jobs/ArcScheduleDecision.h"

#include "jobs/ScheduleDecision.h"

bool ArcScheduleDecision::isDue(const ArcOptions& options, const QDateTime& now)
{
    if (!options.dbAuto)
        return false;
    const QDate today = now.date();
    const bool dayMatches = options.byDay
        ? options.dayType == 7 || options.dayType == ScheduleDecision::weekdayNumber(today)
        : today.day() == options.monthDay;
    if (!dayMatches)
        return false;
    const qint64 due
        = ScheduleDecision::wallClock(today, options.byDay ? options.dayTime : options.monthTime);
    if (ScheduleDecision::wallClock(now) < due)
        return false;
    // With 22:00 set, a last archive from yesterday 22:05 makes today's due; one from today 22:01
    // does not.
    return due > ScheduleDecision::wallClock(options.lastArc);
}
