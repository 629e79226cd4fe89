#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

/// What a TLS client of the program trusts: the system's roots plus the certificates of the file
/// that SSL_CERT_FILE names (Qt itself ignores that variable), current protocol versions only, the
/// peer's chain and name always checked. The roots are read once per process, at the first TLS
/// session; every later session, on any thread, shares them.
class TlsTrust final
{
public:
    static QSslConfiguration clientConfiguration();
    /// The handshake's complaints in words for the user; host is the name the session asked for.
    static QString describe(const QList<QSslError>& errors, const QString& host);
};
