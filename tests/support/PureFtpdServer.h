#pragma once

#include "tests/support/ServerProcess.h"
#include "tests/support/TestFtpServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// pure-ftpd 1.0.50 (unpacked by scripts/setup.sh) on the IPv6 loopback address ::1, where only
/// EPSV and EPRT can set up a data connection, with one virtual user (its own password database)
/// who works as nobody. It keeps no command log: commands() is empty.
class PureFtpdServer final : public TestFtpServer
{
public:
    explicit PureFtpdServer(
        QString user = QStringLiteral("ftpuser"), QString password = QStringLiteral("ftppw"));
    ~PureFtpdServer() override;
    PureFtpdServer(const PureFtpdServer&) = delete;
    PureFtpdServer& operator=(const PureFtpdServer&) = delete;

    bool start() override;
    QString errorText() const override { return m_error.isEmpty() ? m_process.errorText() : m_error; }
    QString host() const override { return QStringLiteral("::1"); }
    quint16 port() const override { return m_process.port(); }
    QString user() const override { return m_user; }
    QString password() const override { return m_password; }
    QString home() const override;
    QStringList commands() const override { return {}; }
    void handOver(const QString& path) const override { ServerProcess::giveToNobody(path); }

private:
    QString m_user;
    QString m_password;
    QString m_error;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
