#include "jobs/JobLine.h"

QString JobLine::longTimeFormat(const QLocale& locale)
{
    // Drop every time-zone field ("t" ... "tttt") outside quoted text, and the blanks that lead to it.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) {
            while (result.endsWith(QLatin1Char(' ')))
                result.chop(1);
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

QString JobLine::compose(const QDateTime& time, const QString& name, const QString& message)
{
    return QLocale().toString(time.time(), longTimeFormat()) + QLatin1Char('[') + name
        + QStringLiteral("] - ") + message;
}

QString JobLine::dateTimeText(const QDateTime& time)
{
    const QLocale locale;
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(time.time(), longTimeFormat(locale));
}
