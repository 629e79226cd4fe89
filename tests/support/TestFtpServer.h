#pragma once

#include <QString>
#include <QStringList>

/// What the FTP tests ask of each of their servers (pyftpdlib, proftpd, vsftpd, pure-ftpd): one
/// user with one folder, started on a free port of the loopback interface.
class TestFtpServer
{
public:
    virtual ~TestFtpServer() = default;

    virtual bool start() = 0;
    virtual QString errorText() const = 0;
    /// The address the server listens on.
    virtual QString host() const { return QStringLiteral("127.0.0.1"); }
    virtual quint16 port() const = 0;
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    /// The folder the user sees as "/".
    virtual QString home() const = 0;
    /// The commands the server received, one a line, as its log writes them.
    virtual QStringList commands() const = 0;
    /// Lets the server's user read and write what a test put below home() (the servers that drop
    /// root work as another user).
    virtual void handOver(const QString& path) const { Q_UNUSED(path) }
    /// A folder below home() that the user may write in.
    void makeFolder(const QString& relative) const;
    /// A file below home() with that content, readable and replaceable by the user.
    void putFile(const QString& relative, const QByteArray& content) const;
};
