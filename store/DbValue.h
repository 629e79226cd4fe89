#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

/// How values stand in bases.mdb, so an administrator can read and write the file with the sqlite3
/// tool: date-times as "yyyy-MM-dd HH:mm:ss.zzz" (readers also take a "T" and no milliseconds), the
/// zero date-time 1899-12-30 00:00:00.000, a time of day on that date, Yes/No as 0/1, y/n as 'y'/'n'.
class DbValue final
{
public:
    static QDateTime zeroDateTime();
    static QString dateTime(const QDateTime& value);
    static QString timeOfDay(const QTime& value);
    /// NULL, empty or unreadable text gives an invalid QDateTime.
    static QDateTime toDateTime(const QVariant& value);
    /// As toDateTime, but NULL, empty or unreadable gives the zero date-time.
    static QDateTime toDateTimeOrZero(const QVariant& value);
    /// Yes/No column: any non-zero number, or the text "true", is on.
    static bool isYes(const QVariant& value);
    static int yes(bool on) { return on ? 1 : 0; }
    /// y/n column: only the exact text "y" is on.
    static bool isOn(const QVariant& value);
    static QString yn(bool on);
};
