#pragma once

#include "platform/FtpProxyKind.h"
#include "tests/support/ServerProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// A small FTP proxy of the test tree for the login kinds no packaged proxy speaks: it plays the
/// proxy's part of the login of one kind, connects to the FTP server the login names and relays
/// the session; commands() is every line the client sent it, in order.
class FtpProxyRelay final
{
public:
    /// upstreamPort: where the transparent kind goes (always 127.0.0.1).
    FtpProxyRelay(FtpProxyKind kind, quint16 upstreamPort, QString proxyUser = QString(),
        QString proxyPassword = QString());

    /// Before start(): the transparent kind forwards bytes from the first one, with no greeting or
    /// login of its own, so TLS from the first byte passes; it records nothing.
    void forwardBytes() { m_forward = true; }
    bool start();
    QString errorText() const { return m_process.errorText(); }
    quint16 port() const { return m_process.port(); }
    QStringList commands() const;

private:
    FtpProxyKind m_kind;
    quint16 m_upstreamPort;
    QString m_proxyUser;
    QString m_proxyPassword;
    bool m_forward = false;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
