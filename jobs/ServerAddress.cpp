/*
 * Trims and checks the typed server settings, so blanks alone count as a missing host or an unset
 * port.
 */
#include "jobs/ServerAddress.h"

#include "platform/Failure.h"

QString ServerAddress::host(const QString& text, const QString& server)
{
    const QString host = text.trimmed();
    if (host.isEmpty())
        throw Failure(QStringLiteral("Не указан адрес ") + server + QLatin1Char('.'));
    return host;
}

quint16 ServerAddress::port(const QString& text, quint16 fallback, const QString& server)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return fallback;
    bool ok = false;
    // Parsed wider than the result, so 70000 reaches the range check instead of wrapping to 4464.
    const uint port = digits.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        throw Failure(QStringLiteral("Неверный порт ") + server + QStringLiteral(": \"") + digits
            + QStringLiteral("\"."));
    return quint16(port);
}
