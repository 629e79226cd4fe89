#pragma once

#include "platform/MailEncryption.h"
#include "platform/NetTimeouts.h"
#include "platform/OutgoingLetter.h"
#include "platform/SecretScrubber.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class LineSocket;
class QIODevice;

/// A blocking SMTP client for one job's thread: TLS from the first byte or STARTTLS when asked,
/// EHLO (HELO when EHLO is refused) with the host's fully qualified name or the local address,
/// AUTH LOGIN when asked, one letter per send, QUIT.
class SmtpClient final
{
public:
    struct Settings
    {
        QString host;
        quint16 port = 25;
        /// The server's chain is checked against the trusted roots and its name in both TLS forms.
        /// STARTTLS never falls back to clear text: without it the session ends before AUTH.
        MailEncryption encryption = MailEncryption::None;
        bool authenticate = false;
        QString user;
        QString password;
    };

    explicit SmtpClient(const NetTimeouts& timeouts = NetTimeouts::defaults());
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    /// Connects, greets and authenticates.
    void connectToHost(const Settings& settings);
    bool isConnected() const;
    /// True when the server refused EHLO and the session greeted with HELO.
    bool usedHelo() const { return m_usedHelo; }

    /// Composes the letter and sends it as it is composed.
    void send(const OutgoingLetter& letter);
    /// Sends a letter already in its transfer form (CRLF lines) to one recipient.
    void sendMessage(const QString& from, const QString& to, QIODevice& message);
    /// QUIT and close; never throws. Also done by the destructor.
    void quit();

private:
    struct Reply
    {
        int code = 0;
        QByteArray text;
        /// The text of each line, in order (EHLO's extensions).
        QList<QByteArray> lines;
    };

    Reply command(const QByteArray& line);
    Reply readReply();
    /// EHLO, or HELO when the server refuses EHLO.
    Reply greet();
    /// The greeting as sent, quoted, for error texts: "EHLO [127.0.0.1]".
    QString greeting(const char* verb) const;
    /// A refusal of MAIL or RCPT; what names the address refused.
    [[noreturn]] void refusedAfterGreeting(const QString& what, const Reply& reply);
    void startTls(const QString& host, const Reply& hello);
    using Writer = std::function<void(const QByteArray&)>;
    /// MAIL, RCPT, DATA, the letter that body writes (dot-stuffed on the way), the final reply.
    void transaction(const QString& from, const QString& to, const std::function<void(const Writer&)>& body);
    [[noreturn]] void refused(const QString& what, const Reply& reply);

    NetTimeouts m_timeouts;
    SecretScrubber m_scrubber;
    std::unique_ptr<LineSocket> m_socket;
    bool m_usedHelo = false;
    QByteArray m_heloName;
};
