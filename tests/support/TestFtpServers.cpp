#include "tests/support/TestFtpServers.h"

#include "tests/support/FtpServer.h"
#include "tests/support/ProftpdServer.h"
#include "tests/support/PureFtpdServer.h"
#include "tests/support/VsftpdServer.h"

std::unique_ptr<TestFtpServer> TestFtpServers::make(const QString& name, const QString& user,
    const QString& password, const TestCertificates::Pair& certificate)
{
    using Tls = VsftpdServer::Tls;
    if (name == QStringLiteral("pyftpdlib"))
        return std::make_unique<FtpServer>(user, password);
    if (name == QStringLiteral("pyftpdlib without EPSV, PASV naming 127.0.0.2"))
        return std::make_unique<FtpServer>(user, password,
            QStringList {
                QStringLiteral("--no-epsv"), QStringLiteral("--masquerade"), QStringLiteral("127.0.0.2") });
    if (name == QStringLiteral("proftpd"))
        return std::make_unique<ProftpdServer>(user, password);
    if (name == QStringLiteral("pure-ftpd on ::1"))
        return std::make_unique<PureFtpdServer>(user, password);
    if (name == QStringLiteral("vsftpd"))
        return std::make_unique<VsftpdServer>(VsftpdServer::Options {}, user, password);
    if (name == QStringLiteral("vsftpd, TLS required"))
        return std::make_unique<VsftpdServer>(
            VsftpdServer::Options { Tls::Required, false, certificate }, user, password);
    if (name == QStringLiteral("vsftpd, TLS from the first byte"))
        return std::make_unique<VsftpdServer>(
            VsftpdServer::Options { Tls::Implicit, false, certificate }, user, password);
    if (name == QStringLiteral("vsftpd, passive only"))
        return std::make_unique<VsftpdServer>(VsftpdServer::Options { Tls::None, true, {} }, user, password);
    qFatal("no test FTP server is called %s", qPrintable(name));
}
