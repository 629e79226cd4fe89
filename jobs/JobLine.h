#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

/// How a job's history line and its balloon stamp the time.
class JobLine final
{
public:
    /// The locale's long time format without its time zone ("HH:mm:ss" for Russian).
    static QString longTimeFormat(const QLocale& locale = QLocale());
    /// time in the long time format, then "[", name, "] - ", message (no blank before "[").
    static QString compose(const QDateTime& time, const QString& name, const QString& message);
    /// Short date, a blank, long time: the date-time text that opens a success balloon.
    static QString dateTimeText(const QDateTime& time);
};
