#pragma once

#include "platform/NetTimeouts.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

#include <memory>

class QTcpSocket;
class SecretScrubber;

/// A blocking TCP connection (TLS from the first byte, or started on the open connection) for the
/// protocol clients: line and bulk reads, writes, every wait bounded by the session's time-outs.
/// Each failure throws a Failure in words for the user and leaves the connection broken.
///
/// Besides the silence time-out, the waiting for one answer (from a command line to the next one)
/// must move at least minSpeed bytes a second over each idle time-out's worth of waiting, so a peer
/// that trickles a byte now and then cannot hold a job for ever. Every line is bounded in length.
class LineSocket final
{
public:
    /// label names the server in error texts (usually host:port).
    LineSocket(QString label, const NetTimeouts& timeouts, const SecretScrubber& scrubber);
    ~LineSocket();
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;

    void connectToHost(const QString& host, quint16 port, bool tls);
    /// Turns the open clear connection into TLS (after the server agreed to STLS, STARTTLS or AUTH
    /// TLS, or on an FTP data connection), checking the chain and that the certificate is for host.
    /// resume: the session of another connection to the same server to resume (tlsSession()).
    void startTls(const QString& host, const QByteArray& resume = QByteArray());
    /// Keeps the TLS session of this connection once it is made, for tlsSession(); set before TLS
    /// starts. FTP servers may require the data connections to resume the control connection's session.
    void keepTlsSession() { m_keepSession = true; }
    /// The TLS session as it stands now; empty before TLS or without keepTlsSession().
    QByteArray tlsSession() const;
    /// Takes over an accepted connection (an FTP data connection); a QSslSocket can start TLS later.
    void adopt(QTcpSocket* socket);

    /// The next line without its line end.
    QByteArray readLine();
    /// Whether readLine() would return (or fail) at once: a whole line is there or the connection
    /// has ended. Takes in what has arrived without waiting.
    bool lineWaiting();
    /// Up to maxSize bytes, waiting for at least one; 0 when the peer has closed the stream.
    qint64 readSome(char* data, qint64 maxSize);
    /// Queues bytes, waiting while too much is still unsent.
    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    /// A command line; refuses line breaks inside it, which would smuggle in another command.
    void writeLine(const QByteArray& line);
    /// Bytes handed to write() that have not gone out yet, those still to be encrypted and those
    /// encrypted together; write() keeps it bounded.
    qint64 waitingToSend() const;
    /// Waits until everything queued has gone out.
    void finishWriting();
    /// Sends what is queued and closes the stream in order (the end of an uploaded file).
    void closeAfterWriting();
    void abort();

    bool isOpen() const;
    /// False after a time-out, a dropped line or an answer the client could not understand.
    bool isHealthy() const { return isOpen() && !m_broken; }
    QHostAddress localAddress() const;
    QHostAddress peerAddress() const;
    const QString& label() const { return m_label; }
    const NetTimeouts& timeouts() const { return m_timeouts; }

    /// A server's answer fit for an error text: passwords removed, control characters replaced,
    /// long answers shortened.
    QString quote(const QByteArray& reply) const;
    /// Ends the session for an answer the protocol does not allow.
    [[noreturn]] void failGarbage(const QByteArray& reply);
    [[noreturn]] void fail(const QString& text);

private:
    /// One wait for the peer, bounded by the silence allowed and the end of the speed window; throws
    /// when either runs out. False when the connection is closed or broken.
    bool await(bool writing);
    void restartPace();
    [[noreturn]] void failSilent(bool writing);
    [[noreturn]] void failWaiting(bool writing);
    void waitForHandshake(const QString& host);
    QSslConfiguration tlsConfiguration(const QByteArray& resume) const;
    void watchTlsClose();

    QString m_label;
    NetTimeouts m_timeouts;
    const SecretScrubber& m_scrubber;
    std::unique_ptr<QTcpSocket> m_socket;
    bool m_broken = false;
    bool m_keepSession = false;
    // Real time, as the waits of the socket are, whatever clock the program runs on.
    QElapsedTimer m_silence;
    qint64 m_waitedMs = 0;
    qint64 m_movedBytes = 0;
};
