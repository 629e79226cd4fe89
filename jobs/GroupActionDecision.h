#pragma once

#include <QTime>

/// A row of `gd` with "Запускать по расписанию" on, as the scheduler reads it.
struct GroupActionTime
{
    qint32 id = 0;
    int type = 8; ///< 0 Monday … 6 Sunday, 7 every day, 8 every `interval` minutes
    QTime time; ///< time of day; the date part of the stored value is ignored
    int interval = 10;
};

/// Whether a scheduled group action is due: a pure function of its row, its `LastDo` and the time now,
/// with the day rules of the exchange entries but no time window and no attempt counting.
class GroupActionDecision final
{
public:
    /// lastDo and now are wall-clock values (ScheduleDecision::wallClock); 0 is the zero date-time.
    static bool isDue(const GroupActionTime& row, qint64 lastDo, qint64 now);
};
