#include "platform/RussianDate.h"

// The numeric fields of these format strings do not depend on the locale.
QString RussianDate::date(const QDate& date)
{
    return date.isValid() ? date.toString(u"dd.MM.yyyy") : QString();
}

QString RussianDate::time(const QTime& time)
{
    return time.isValid() ? time.toString(u"H:mm:ss") : QString();
}

QString RussianDate::dateTime(const QDateTime& value)
{
    return value.isValid() ? dateTime(value.date(), value.time()) : QString();
}

QString RussianDate::dateTime(const QDate& day, const QTime& moment)
{
    if (!day.isValid() || !moment.isValid())
        return {};
    return date(day) + QLatin1Char(' ') + time(moment);
}
