/*
 * Splits or trims the comma-separated code text: " 01, 02" lists "01" and "02", while 1C gets "01,
 * 02".
 */
#include "jobs/BaseCodes.h"

QStringList BaseCodes::list(const QString& baseCode)
{
    QStringList codes = baseCode.split(QLatin1Char(','));
    for (QString& code : codes)
        code = code.trimmed();
    return codes;
}

QString BaseCodes::forOneS(const QString& baseCode)
{
    const QString trimmed = baseCode.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("*") : trimmed;
}
