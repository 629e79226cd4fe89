#pragma once

#include <QString>

/// Certificates for the TLS tests, made once per test program with the openssl tool: a test CA,
/// a server certificate for localhost and 127.0.0.1 signed by it, one for another name signed by
/// it, an expired one for localhost signed by it, one for localhost signed by a CA nobody trusts,
/// and a self-signed one for localhost.
class TestCertificates final
{
public:
    struct Pair
    {
        QString certificate;
        QString key;
    };

    /// The shared set; empty paths when openssl failed (errorText says why).
    static const TestCertificates& instance();
    /// Makes the set and points SSL_CERT_FILE at its CA for the rest of the process, before its
    /// first TLS session reads the trusted roots; false when the set could not be made.
    static bool trustTestCa();

    QString caFile() const { return m_ca; }
    Pair server() const { return m_server; }
    Pair wrongName() const { return m_wrongName; }
    Pair selfSigned() const { return m_selfSigned; }
    Pair expired() const { return m_expired; }
    /// Issued by "Meridex Unknown CA", which no test trusts.
    Pair unknownIssuer() const { return m_unknownIssuer; }
    bool isValid() const { return m_error.isEmpty(); }
    QString errorText() const { return m_error; }

private:
    TestCertificates();
    bool run(const QStringList& arguments);

    QString m_folder;
    QString m_ca;
    Pair m_server;
    Pair m_wrongName;
    Pair m_selfSigned;
    Pair m_expired;
    Pair m_unknownIssuer;
    QString m_error;
};
