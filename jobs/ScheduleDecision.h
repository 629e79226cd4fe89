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
    /// The same on wall-clock values (see wallClock()).
    static Action decide(const ScheduleEntry& entry, qint64 last, qint64 now);
    /// A local date and time as the clock shows it, in milliseconds since the zero date-time
    /// (1899-12-30 00:00): stored times carry no offset, so they are compared and subtracted as
    /// read, with no time zone in between. An invalid value gives 0.
    static qint64 wallClock(const QDateTime& value);
    static qint64 wallClock(const QDate& date, const QTime& time);
    /// `LastDoRead` for type 0, `LastDoWrite` for type 1, `LastDo` otherwise.
    static QString lastDoneColumn(int type);
    /// Monday 0 … Sunday 6.
    static int weekdayNumber(const QDate& date);
};
