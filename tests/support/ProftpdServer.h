#pragma once

#include "tests/support/ServerProcess.h"
#include "tests/support/TestFtpServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// proftpd 1.3.8 (unpacked by scripts/setup.sh) serving one user's folder on 127.0.0.1, in active
/// and passive mode, with a user of its own password file (no system account) who works as nobody.
/// It answers LIST of a missing file with 150 and then 450. Its command log writes a password as
/// "PASS (hidden)".
class ProftpdServer final : public TestFtpServer
{
public:
    explicit ProftpdServer(
        QString user = QStringLiteral("ftpuser"), QString password = QStringLiteral("ftppw"));
    ~ProftpdServer();
    ProftpdServer(const ProftpdServer&) = delete;
    ProftpdServer& operator=(const ProftpdServer&) = delete;

    bool start() override;
    QString errorText() const override { return m_error.isEmpty() ? m_process.errorText() : m_error; }
    quint16 port() const override { return m_process.port(); }
    QString user() const override { return m_user; }
    QString password() const override { return m_password; }
    QString home() const override;
    QStringList commands() const override;
    /// The user works as nobody.
    void handOver(const QString& path) const override { ServerProcess::giveToNobody(path); }

private:
    bool writeFiles(quint16 port);

    QString m_user;
    QString m_password;
    QString m_error;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
