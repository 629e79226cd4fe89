#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

/// What a TLS client of the program trusts: the system's roots plus the certificates of the file
/// that SSL_CERT_FILE names (Qt itself ignores that variable), current protocol versions only, the
/// peer's chain and name always checked.
class TlsTrust final
{
public:
    static QSslConfiguration clientConfiguration();
    /// The handshake's complaints in words for the user.
    static QString describe(const QList<QSslError>& errors);
};
