#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

/// The name an SMTP client greets with. Servers that refuse a bare host name (postfix's
/// reject_non_fqdn_helo_hostname) accept the host's fully qualified name or an address literal.
class HeloName final
{
public:
    /// The fully qualified name in its ASCII form when hostName is one; otherwise the address literal of
    /// the local end of the connection: "[127.0.0.1]", "[IPv6:::1]".
    static QByteArray choose(const QString& hostName, const QHostAddress& local);
    /// The host's name when it is fully qualified, else its canonical name from the resolver (the
    /// name `hostname -f` prints); may be a bare name or empty.
    static QString hostName();
    static bool isFullyQualified(const QByteArray& name);
};
