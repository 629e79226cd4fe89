#pragma once

#include "tests/support/ServerProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

/// The aiosmtpd test server: implicit TLS or STARTTLS with a test certificate (or plain), AUTH LOGIN
/// when a user is set, delivery into a Maildir tree (dovecot's, so a sent letter can be fetched).
/// events() lists what the client said and, for each letter, how Python's email package reads it.
class SmtpTlsServer final
{
public:
    struct Options
    {
        /// Empty: no TLS.
        QString certificate;
        QString key;
        /// Empty: no authentication.
        QString user;
        QString password;
        QString maildirRoot;
        bool refuseEhlo = false;
        /// False: letters are not decoded for events() (big letters in benchmarks).
        bool describeLetters = true;
        /// The certificate serves STARTTLS instead of TLS from the first byte; AUTH and mail need it.
        bool startTls = false;
    };

    explicit SmtpTlsServer(Options options);
    /// TLS with the test server certificate, user "sender"/"mailpw", delivering into maildirRoot.
    static Options secureOptions(const QString& maildirRoot = QString());

    bool start();
    QString errorText() const { return m_process.errorText(); }
    quint16 port() const { return m_process.port(); }
    QList<QJsonObject> events() const;

private:
    Options m_options;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
