/*
 * Joins the time as RussianDate writes it with the caller's name and message, both taken
 * unchanged.
 */
#include "jobs/JobLine.h"

#include "platform/RussianDate.h"

QString JobLine::compose(const QDateTime& time, const QString& name, const QString& message)
{
    return RussianDate::time(time.time()) + QLatin1Char('[') + name + QStringLiteral("] - ") + message;
}

QString JobLine::dateTimeText(const QDateTime& time)
{
    return RussianDate::dateTime(time);
}
