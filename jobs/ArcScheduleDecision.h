#pragma once

#include "store/AppSettings.h"

#include <QDateTime>

/// Whether automatic archiving is due: a pure function of the settings of the page "Архивация" and the
/// time now, so the scheduler's tick only asks, decides and starts.
class ArcScheduleDecision final
{
public:
    /// Due on a day of the chosen weekday (or every day), or on the chosen day of the month, once the
    /// time of day has reached the mode's time and today at that time is later than LastArc. A day of
    /// the month that the month lacks never comes.
    static bool isDue(const ArcOptions& options, const QDateTime& now);
};
