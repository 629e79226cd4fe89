#pragma once

#include <QDateTime>
#include <QString>

/// Dates and times as a Russian user reads them, "21.12.2026 9:05:00", whatever locale the machine
/// has: servers often run under the C locale, whose forms would otherwise reach the window, the
/// history and the balloons. The files that the program writes keep their own fixed forms.
class RussianDate final
{
public:
    /// "21.12.2026"; empty for an invalid date.
    static QString date(const QDate& date);
    /// "9:05:00"; empty for an invalid time.
    static QString time(const QTime& time);
    /// "21.12.2026 9:05:00"; empty for an invalid value.
    static QString dateTime(const QDateTime& value);
    /// The same for a date and a time of day taken as they are, with no time zone to consult.
    static QString dateTime(const QDate& date, const QTime& time);
};
