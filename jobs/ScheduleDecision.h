#pragma once

#include "jobs/ScheduleEntry.h"

/// Whether a schedule entry is due: a pure function of the entry, its base's last-done time of the
/// entry's type and the time now, so the scheduler's tick only queries, decides and starts.
class ScheduleDecision final
{
public:
    enum class Action
    {
        Skip,
        Start,
        /// The attempts of this due run are used up: count it as done without starting a job.
        MarkDone,
    };

    /// `last` invalid (NULL in the database) counts as the zero date-time, i.e. long ago.
    static Action decide(const ScheduleEntry& entry, const QDateTime& last, const QDateTime& now);
    /// `LastDoRead` for type 0, `LastDoWrite` for type 1, `LastDo` otherwise.
    static QString lastDoneColumn(int type);
    /// Monday 0 … Sunday 6.
    static int weekdayNumber(const QDate& date);
};
