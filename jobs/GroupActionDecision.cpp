/*
 * Copies a group action's row into a schedule entry and calls it due exactly when
 * ScheduleDecision::decide answers Start.
 */
#include "jobs/GroupActionDecision.h"

#include "jobs/ScheduleDecision.h"

bool GroupActionDecision::isDue(const GroupActionTime& row, qint64 lastDo, qint64 now)
{
    ScheduleEntry entry;
    entry.day = row.type;
    entry.time = row.time;
    entry.interval = row.interval;
    entry.timeBorder = QStringLiteral("n");
    entry.tryCount = 0;
    return ScheduleDecision::decide(entry, lastDo, now) == ScheduleDecision::Action::Start;
}
