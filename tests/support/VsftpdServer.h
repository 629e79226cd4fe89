#pragma once

#include "tests/support/ServerProcess.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFtpServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// vsftpd 3.0.3 (the installed package) on 127.0.0.1 with one virtual user (pam_userdb, through a
/// PAM service of its own that lives as long as the object) who works as the system user ftp in
/// the home folder. Optionally it requires TLS for the login and every data connection (and then,
/// by vsftpd's default, that each data connection resumes the control connection's TLS session),
/// speaks TLS from the first byte, or refuses active mode (port_enable=NO). commands() is what its
/// protocol log recorded, a password as "PASS <password>".
class VsftpdServer final : public TestFtpServer
{
public:
    enum class Tls
    {
        None,
        Required,
        Implicit,
    };
    struct Options
    {
        Tls tls = Tls::None;
        bool passiveOnly = false;
        /// Empty: the test CA's certificate for localhost and 127.0.0.1.
        TestCertificates::Pair certificate;
    };

    explicit VsftpdServer(Options options, QString user = QStringLiteral("ftpuser"),
        QString password = QStringLiteral("ftppw"));
    ~VsftpdServer() override;
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    bool start() override;
    QString errorText() const override { return m_error.isEmpty() ? m_process.errorText() : m_error; }
    quint16 port() const override { return m_process.port(); }
    QString user() const override { return m_user; }
    QString password() const override { return m_password; }
    QString home() const override;
    QStringList commands() const override;
    void handOver(const QString& path) const override;
    /// The server's whole log, with its TLS notes ("reused" for a resumed session).
    QStringList log() const;

private:
    bool writeFiles(quint16 port);

    Options m_options;
    QString m_user;
    QString m_password;
    QString m_service;
    QString m_error;
    QTemporaryDir m_dir;
    ServerProcess m_process;
};
