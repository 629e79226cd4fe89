#pragma once

#include "tests/support/TestCertificates.h"
#include "tests/support/TestFtpServer.h"

#include <QString>

#include <memory>

/// The FTP servers of the tests by the names their tables use:
///   "pyftpdlib", "pyftpdlib without EPSV, PASV naming 127.0.0.2", "proftpd", "pure-ftpd on ::1",
///   "vsftpd", "vsftpd, TLS required", "vsftpd, TLS from the first byte", "vsftpd, passive only".
class TestFtpServers final
{
public:
    /// certificate: of a vsftpd with TLS; empty, the test CA's for localhost and 127.0.0.1.
    static std::unique_ptr<TestFtpServer> make(const QString& name,
        const QString& user = QStringLiteral("ftpuser"), const QString& password = QStringLiteral("ftppw"),
        const TestCertificates::Pair& certificate = {});
};
