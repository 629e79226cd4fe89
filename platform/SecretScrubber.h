#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/// Removes passwords from texts that come back from a server before they reach an error message:
/// a server may repeat a refused login, in the clear or in the base64 form it was sent in.
class SecretScrubber final
{
public:
    void add(const QString& secret);

    QByteArray scrub(QByteArray text) const;
    QString scrub(QString text) const;

private:
    QList<QByteArray> m_forms;
};
