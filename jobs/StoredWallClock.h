#pragma once

#include <QString>

/// A stored date-time read straight into wall-clock milliseconds (ScheduleDecision::wallClock): the
/// scheduler reads its rows on the main thread, where QDateTime::fromString and local-time QDateTimes
/// cost tens of microseconds a value.
class StoredWallClock final
{
public:
    /// The stored form "yyyy-MM-dd HH:mm:ss.zzz" (also with "T", or without milliseconds) by hand,
    /// anything else through DbValue. False when the text is no date-time.
    static bool parse(const QString& text, qint64* wallClock);
};
