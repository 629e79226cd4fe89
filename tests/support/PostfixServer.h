#pragma once

#include "tests/support/ServerProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// Debian's postfix, run from a temporary folder on a free port of 127.0.0.1 (and of ::1 when asked),
/// with the greeting rules a site sets: it takes mail for any address of example.test into one Maildir.
class PostfixServer final
{
public:
    struct Options
    {
        QString heloRestrictions = QStringLiteral("reject_non_fqdn_helo_hostname");
        /// Postfix's default: a refused greeting is answered only at MAIL or RCPT.
        bool delayReject = true;
        bool ipv6 = false;
    };

    explicit PostfixServer(Options options);
    PostfixServer()
        : PostfixServer(Options())
    { }
    ~PostfixServer();

    bool start();
    QString errorText() const;
    quint16 port() const { return m_process.port(); }
    /// The letters delivered so far, each as it lies in the Maildir (with postfix's Received line).
    QStringList letters() const;
    /// Waits until at least count letters are delivered; false on time-out.
    bool waitForLetters(int count, int timeoutMs = 20000) const;

    /// The machine's fully qualified name as `hostname -f` prints it; empty when it has none.
    static QString hostFqdn();

private:
    bool prepareFolders();

    Options m_options;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
