#pragma once

#include "platform/FtpEncryption.h"
#include "platform/FtpProxyKind.h"
#include "platform/NetTimeouts.h"
#include "platform/SecretScrubber.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class LineSocket;
class QTcpServer;

/// A blocking FTP client for one job's thread: the login of each proxy kind, binary transfers over
/// active (PORT, EPRT) or passive (EPSV, PASV) data connections, in clear or over TLS (implicit, or
/// AUTH TLS, with every data connection protected and resuming the control connection's session),
/// LIST, RETR, STOR, DELE, QUIT.
class FtpClient final
{
public:
    struct Settings
    {
        QString host;
        quint16 port = 21;
        QString user;
        QString password;
        FtpProxyKind proxyKind = FtpProxyKind::None;
        /// Empty: the kind's login sequence goes to the FTP host itself.
        QString proxyHost;
        quint16 proxyPort = 21;
        QString proxyUser;
        QString proxyPassword;
        /// The server opens no data connection: the client connects to the port it names.
        bool passive = false;
        FtpEncryption encryption = FtpEncryption::None;
    };

    explicit FtpClient(const NetTimeouts& timeouts = NetTimeouts::defaults());
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    /// Opens the control connection, protects it when asked, logs in as the kind asks, protects the
    /// data connections (PBSZ 0, PROT P), then TYPE I and SYST. Throws LoginRefused when the server
    /// or the proxy refuses the login or the protection, when TLS cannot be set up, or when the
    /// proxy kind cannot carry TLS to the server; nothing secret has been sent then.
    void connectToHost(const Settings& settings);
    bool isConnected() const;

    /// LIST path: the lines of the listing; empty when the server has nothing under that path or
    /// answers that it is not there (450, 550).
    QStringList list(const QString& remotePath);
    /// RETR into a temporary file beside localPath, renamed over it only when complete.
    void download(const QString& remotePath, const QString& localPath);
    /// STOR, replacing the remote file.
    void upload(const QString& localPath, const QString& remotePath);
    /// DELE.
    void remove(const QString& remotePath);
    /// QUIT and close; never throws. Also done by the destructor.
    void quit();

private:
    struct Reply
    {
        int code = 0;
        QByteArray text;
    };

    Reply command(const QByteArray& line);
    Reply readReply();
    void openSession(const Settings& settings);
    void logIn(const QString& user, const QString& password, bool proxy);
    /// Turns the control connection into TLS; a refusal or a failed handshake throws LoginRefused.
    void protect(bool askFirst);
    /// The announcing command of an active data connection, with a listener for it.
    std::unique_ptr<QTcpServer> listenForData();
    /// The server's data port (EPSV, or PASV when EPSV is refused), connected to.
    std::unique_ptr<LineSocket> connectForData();
    /// Waits for the server's active data connection; false when the server answered instead that
    /// the listed path is not there.
    bool acceptData(QTcpServer& listener, LineSocket& data, const QByteArray& verb, bool* missing);
    void expect(const Reply& reply, int firstDigit, const QString& what);
    /// A listing's reply that says the path is not there; sets *missing when it does.
    static bool isAbsent(const Reply& reply, bool* missing);
    /// Runs one transfer command over a fresh active data connection; body gets the connection.
    void transfer(
        const QByteArray& line, const std::function<void(LineSocket&)>& body, bool* missing = nullptr);
    /// "Сервер host:port <what>: <code> <text>", the server's text fit for the user.
    QString refusal(const QString& what, const Reply& reply) const;
    [[noreturn]] void refused(const QString& what, const Reply& reply);

    NetTimeouts m_timeouts;
    SecretScrubber m_scrubber;
    std::unique_ptr<LineSocket> m_socket;
    bool m_passive = false;
    bool m_tls = false;
    /// The FTP server's name, which its certificate must carry.
    QString m_serverName;
    bool m_epsvRefused = false;
};
