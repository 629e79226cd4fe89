#pragma once

#include "platform/MailEncryption.h"
#include "platform/MailLetter.h"
#include "platform/NetTimeouts.h"
#include "platform/SecretScrubber.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

class LineSocket;

/// A blocking POP3 client for one job's thread: TLS from the first byte or STLS, USER/PASS, STAT,
/// TOP n 0, RETR, DELE, QUIT. Failures throw Failure with a text for the user; a refusal of one
/// message is an empty answer.
class Pop3Client final
{
public:
    /// What finds a letter again in a later session, whatever numbers the letters then have: the
    /// server's unique id (UIDL), or, from a server without it, the size, Message-ID, date and subject.
    struct LetterId
    {
        QByteArray uid;
        qint64 size = -1;
        QByteArray messageId;
        QDateTime date;
        QString subject;
    };

    explicit Pop3Client(const NetTimeouts& timeouts = NetTimeouts::defaults());
    ~Pop3Client();
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    /// Connects, protects the session as asked and logs in. With STLS the password goes out only
    /// once TLS is up: a server that does not offer STLS, refuses it or fails the handshake ends the
    /// session first.
    void connectToHost(const QString& host, quint16 port, const QString& user, const QString& password,
        MailEncryption encryption = MailEncryption::None);
    bool isConnected() const;

    /// STAT: the number of letters in the box. A box that claims more than the session's maxLetters
    /// ends the session with a Failure: scanning it letter by letter would take days.
    qint64 messageCount();
    /// TOP n 0: the letter's header; nothing when the server refuses.
    std::optional<MailLetter> header(qint64 number);
    /// RETR n into a temporary file (in temporaryFolder, or the system's) that lives as long as the
    /// letter; nothing when the server refuses.
    std::optional<MailLetter> retrieve(qint64 number);
    /// DELE n; false when the server refuses.
    bool remove(qint64 number);
    /// The identity of letter n of this session; header is what TOP n 0 gave.
    LetterId identify(qint64 number, const MailLetter& header);
    /// The number the letter has in this session; nothing when it is no longer in the box.
    std::optional<qint64> find(const LetterId& id);
    /// QUIT (deletions take effect) and close; never throws. Also done by the destructor. True when
    /// the server confirmed it, and with it the deletions of the session.
    bool quit();

    void setTemporaryFolder(const QString& folder) { m_temporaryFolder = folder; }

private:
    QByteArray command(const QByteArray& line, bool mayRefuse, bool* refused = nullptr);
    QByteArray readMultiline();
    /// The lines of a listing (LIST, UIDL) as number and value.
    QList<QPair<qint64, QByteArray>> listing(const QByteArray& verb, bool* refused);
    /// CAPA's lines; empty when the server does not know the command.
    QList<QByteArray> capabilities();
    void startTls(const QString& host);

    NetTimeouts m_timeouts;
    SecretScrubber m_scrubber;
    std::unique_ptr<LineSocket> m_socket;
    QString m_temporaryFolder;
};
