#pragma once

#include "tests/support/ServerProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// pyftpdlib serving one user's folder on 127.0.0.1 (active and passive data connections);
/// commands() is every command line it received, in order.
class FtpServer final
{
public:
    explicit FtpServer(QString user = QStringLiteral("ftpuser"), QString password = QStringLiteral("ftppw"));

    bool start();
    QString errorText() const { return m_process.errorText(); }
    quint16 port() const { return m_process.port(); }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    /// The folder the user sees as "/".
    QString home() const;
    QStringList commands() const;

private:
    QString m_user;
    QString m_password;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
