#pragma once

#include <QDateTime>
#include <QString>

/// How a job's history line and its balloon stamp the time.
class JobLine final
{
public:
    /// The time of day ("9:05:00"), then "[", name, "] - ", message (no blank before "[").
    static QString compose(const QDateTime& time, const QString& name, const QString& message);
    /// Date and time ("21.12.2026 9:05:00"): the text that opens a success balloon.
    static QString dateTimeText(const QDateTime& time);
};
