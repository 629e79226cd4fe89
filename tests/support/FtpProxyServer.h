#pragma once

#include "tests/support/ServerProcess.h"

#include <QString>
#include <QTemporaryDir>

/// Debian's ftp-proxy in front of an FTP server on 127.0.0.1: logins of the form USER user@host
/// (with ":port" for a port other than 21) and the transparent kind.
class FtpProxyServer final
{
public:
    explicit FtpProxyServer(quint16 destinationPort);

    bool start();
    QString errorText() const { return m_process.errorText(); }
    quint16 port() const { return m_process.port(); }

private:
    quint16 m_destinationPort;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
