#pragma once

#include "platform/FtpProxyKind.h"
#include "platform/NetTimeouts.h"
#include "platform/SecretScrubber.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class LineSocket;

/// A blocking FTP client for one job's thread: the login of each proxy kind, binary transfers over
/// active data connections (PORT), LIST, RETR, STOR, DELE, QUIT.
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
    };

    explicit FtpClient(const NetTimeouts& timeouts = NetTimeouts::defaults());
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    /// Opens the control connection, logs in as the kind asks, then TYPE I and SYST. A login the
    /// server or the proxy refuses throws LoginRefused.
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
    void logIn(const QString& user, const QString& password, bool proxy);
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
};
