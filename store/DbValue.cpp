/*
 * Turns Qt values into the text and flags the settings file stores, and back. Writing uses one
 * fixed format, while reading accepts several and answers unreadable input with an invalid date,
 * the zero date or "off" instead of an error.
 */
#include "store/DbValue.h"

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

}

QDateTime DbValue::zeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString DbValue::dateTime(const QDateTime& value)
{
    return value.toString(kFormat);
}

QString DbValue::timeOfDay(const QTime& value)
{
    return QDateTime(QDate(1899, 12, 30), value).toString(kFormat);
}

QDateTime DbValue::toDateTime(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    // With the "T" gone one set of formats serves both spellings: "2024-05-01T08:30" becomes
    // "2024-05-01 08:30" and matches the third. A format must fit the whole text, so a shorter one
    // can't cut off a time.
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    for (const QString& format : { kFormat, QStringLiteral("yyyy-MM-dd HH:mm:ss"),
             QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd") }) {
        const QDateTime parsed = QDateTime::fromString(text, format);
        if (parsed.isValid())
            return parsed;
    }
    return {};
}

QDateTime DbValue::toDateTimeOrZero(const QVariant& value)
{
    const QDateTime parsed = toDateTime(value);
    return parsed.isValid() ? parsed : zeroDateTime();
}

bool DbValue::isYes(const QVariant& value)
{
    if (value.isNull())
        return false;
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    // "-1" and "2" are on; "0", "1.5" and "abc" are off, the last two because they don't parse as
    // whole numbers.
    const qlonglong number = text.toLongLong(&ok);
    return ok && number != 0;
}

bool DbValue::isOn(const QVariant& value)
{
    return !value.isNull() && value.toString() == QLatin1String("y");
}

QString DbValue::yn(bool on)
{
    return on ? QStringLiteral("y") : QStringLiteral("n");
}
