#pragma once

#include "tests/support/ServerProcess.h"
#include "tests/support/TestFtpServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// pyftpdlib serving one user's folder on 127.0.0.1 (active and passive data connections);
/// commands() is every command line it received, in order. options: further switches of
/// ftp_server.py (--no-epsv, --masquerade <address>, --passive-only).
class FtpServer final : public TestFtpServer
{
public:
    explicit FtpServer(QString user = QStringLiteral("ftpuser"), QString password = QStringLiteral("ftppw"),
        QStringList options = {});

    bool start() override;
    QString errorText() const override { return m_process.errorText(); }
    quint16 port() const override { return m_process.port(); }
    QString user() const override { return m_user; }
    QString password() const override { return m_password; }
    QString home() const override;
    QStringList commands() const override;

private:
    QString m_user;
    QString m_password;
    QStringList m_options;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
