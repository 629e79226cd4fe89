#pragma once

#include "tests/support/ServerProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// A server that misbehaves on purpose (fault_server.py): silent, garbage, a flood without line
/// ends, a login refusal that repeats the password, a transfer dropped or stalled half-way, an
/// FTP data connection from a foreign address.
class FaultServer final
{
public:
    struct Options
    {
        QString protocol; // pop3, smtp, ftp, raw
        QString fault;
        QString letterFile; // pop3: what RETR starts to send
        QString certificate; // smtp: implicit TLS
        QString key;
        double pause = 0; ///< seconds between the bytes of a trickle, before each answer of "slow"
    };

    explicit FaultServer(Options options);

    bool start();
    QString errorText() const { return m_process.errorText(); }
    quint16 port() const { return m_process.port(); }
    QStringList commands() const;

private:
    Options m_options;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
