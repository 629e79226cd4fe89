#include "platform/LineSocket.h"

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/SecretScrubber.h"
#include "platform/TlsTrust.h"

#include <QSslSocket>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Counted without the line end: readLine() asks for 65536 + 2 bytes, so a full-length line still
// fits with its CR LF.
constexpr qint64 kMaxLine = 64 * 1024;
// What may wait to go out. Over TLS it counts clear and encrypted bytes together: a large letter is
// sent as it is composed and never gathers in memory.
constexpr qint64 kMaxUnsent = 4 * 1024 * 1024;
constexpr qint64 kMaxUnsentTls = 512 * 1024;
// In QString characters, not bytes: an answer of 250 characters is quoted as its first 200 and an
// ellipsis.
constexpr int kMaxQuoted = 200;

// Three significant digits without trailing zeros: 1500 gives "1.5" and 30000 gives "30".
QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 3);
}

// Time-outs are not named here, because the callers word them themselves with the number of
// seconds waited.
QString socketErrorText(const QAbstractSocket& socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("сервер отверг соединение");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("сервер разорвал соединение");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("адрес сервера не найден");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("сеть недоступна");
    default:
        return QStringLiteral("ошибка сети (%1)").arg(socket.errorString());
    }
}

// QSslSocket counts only what it has not encrypted yet; what it has encrypted waits in the socket
// below it, and that part grows without bound when the peer reads slowly.
qint64 unsent(const QTcpSocket& socket)
{
    qint64 waiting = socket.bytesToWrite();
    if (const auto* ssl = qobject_cast<const QSslSocket*>(&socket))
        waiting += ssl->encryptedBytesToWrite();
    return waiting;
}

// True only once the handshake is complete. A clear session also runs on a QSslSocket, so the type
// alone does not tell, and the limits below change when startTls() succeeds.
bool encrypted(const QTcpSocket& socket)
{
    const auto* ssl = qobject_cast<const QSslSocket*>(&socket);
    return ssl && ssl->isEncrypted();
}

qint64 unsentLimit(const QTcpSocket& socket)
{
    return encrypted(socket) ? kMaxUnsentTls : kMaxUnsent;
}

// Over TLS the bytes are encrypted in pieces, so that no large write sits in memory twice.
qint64 writePiece(const QTcpSocket& socket)
{
    return encrypted(socket) ? 64 * 1024 : kMaxUnsent;
}

// UTF-8 is tried first because text in a single-byte code page rarely passes as valid UTF-8.
// Stateless makes a sequence cut off at the end count as an error too, so such an answer also goes
// to CodePage.
QString decodeReply(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? CodePage::decode(bytes) : text;
}

} // namespace

// The scrubber is kept by reference and must outlive this object; the label and the time-outs are
// copies.
LineSocket::LineSocket(QString label, const NetTimeouts& timeouts, const SecretScrubber& scrubber)
    : m_label(std::move(label))
    , m_timeouts(timeouts)
    , m_scrubber(scrubber)
{ }

LineSocket::~LineSocket()
{
    abort();
}

QSslConfiguration LineSocket::tlsConfiguration(const QByteArray& resume) const
{
    QSslConfiguration configuration = TlsTrust::clientConfiguration();
    if (m_keepSession || !resume.isEmpty())
        configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    if (!resume.isEmpty())
        configuration.setSessionTicket(resume);
    return configuration;
}

void LineSocket::watchTlsClose()
{
    // A peer that ends TLS with close_notify may wait for this side to close before it goes on
    // (vsftpd answers a transfer only then), and Qt reports the close_notify but keeps the
    // connection open.
    auto* ssl = qobject_cast<QSslSocket*>(m_socket.get());
    if (!ssl)
        return;
    QObject::connect(ssl, &QAbstractSocket::errorOccurred, ssl, [ssl](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError && ssl->mode() != QSslSocket::UnencryptedMode)
            ssl->disconnectFromHost();
    });
}

void LineSocket::connectToHost(const QString& host, quint16 port, bool tls)
{
    abort();
    m_broken = false;
    // An SSL socket even for a clear session, so that STLS or STARTTLS can turn it into TLS later.
    auto socket = std::make_unique<QSslSocket>();
    if (tls) {
        socket->setSslConfiguration(tlsConfiguration({}));
        socket->setPeerVerifyName(host);
        socket->connectToHostEncrypted(host, port);
    } else {
        socket->connectToHost(host, port);
    }
    m_socket = std::move(socket);
    m_socket->setReadBufferSize(0);
    watchTlsClose();
    restartPace();
    if (!m_socket->waitForConnected(m_timeouts.connectMs)) {
        const bool timedOut = m_socket->error() == QAbstractSocket::SocketTimeoutError;
        const QString why = timedOut
            ? QStringLiteral("сервер не ответил за %1 с").arg(seconds(m_timeouts.connectMs))
            : socketErrorText(*m_socket);
        fail(QStringLiteral("Не удалось подключиться к серверу %1: %2.").arg(m_label, why));
    }
    if (tls)
        waitForHandshake(host);
}

QByteArray LineSocket::tlsSession() const
{
    const auto* ssl = qobject_cast<const QSslSocket*>(m_socket.get());
    return ssl && ssl->isEncrypted() ? ssl->sslConfiguration().sessionTicket() : QByteArray();
}

void LineSocket::startTls(const QString& host, const QByteArray& resume)
{
    auto* ssl = qobject_cast<QSslSocket*>(m_socket.get());
    if (!ssl || !isOpen())
        fail(QStringLiteral("Сервер %1 разорвал соединение.").arg(m_label));
    // Bytes that came in clear after the server's go-ahead would be read later as if they had come
    // through TLS: a man in the middle could slip in answers that way.
    if (ssl->bytesAvailable() > 0)
        fail(QStringLiteral("Не удалось установить защищенное соединение с сервером %1: сервер прислал "
                            "лишние данные до начала шифрования.")
                 .arg(m_label));
    ssl->setSslConfiguration(tlsConfiguration(resume));
    ssl->setPeerVerifyName(host);
    ssl->startClientEncryption();
    waitForHandshake(host);
}

void LineSocket::waitForHandshake(const QString& host)
{
    // The static cast holds because connectToHost() creates a QSslSocket and startTls() has
    // checked the type; a new caller must ensure the same.
    auto* ssl = static_cast<QSslSocket*>(m_socket.get());
    if (ssl->waitForEncrypted(m_timeouts.connectMs))
        return;
    QString why;
    if (!ssl->sslHandshakeErrors().isEmpty())
        why = TlsTrust::describe(ssl->sslHandshakeErrors(), host);
    else if (ssl->error() == QAbstractSocket::SocketTimeoutError)
        why = QStringLiteral("сервер не ответил за %1 с").arg(seconds(m_timeouts.connectMs));
    else if (ssl->error() == QAbstractSocket::RemoteHostClosedError)
        why = QStringLiteral("сервер разорвал соединение");
    else
        why = QStringLiteral("ошибка TLS (%1)").arg(ssl->errorString());
    fail(QStringLiteral("Не удалось установить защищенное соединение с сервером %1: %2.").arg(m_label, why));
}

void LineSocket::adopt(QTcpSocket* socket)
{
    abort();
    m_broken = false;
    m_socket.reset(socket);
    m_socket->setParent(nullptr);
    m_socket->setReadBufferSize(0);
    watchTlsClose();
    restartPace();
}

// Restarts the silence timer but not the speed window, so a long answer of many lines is judged as
// a whole.
QByteArray LineSocket::readLine()
{
    if (!m_socket)
        fail(QStringLiteral("Сервер %1 разорвал соединение.").arg(m_label));
    const auto tooLong = [this] {
        fail(QStringLiteral("Сервер %1 прислал непонятный ответ: строка длиннее %2 байт.")
                 .arg(m_label)
                 .arg(kMaxLine));
    };
    m_silence.restart();
    while (!m_socket->canReadLine()) {
        if (m_socket->bytesAvailable() > kMaxLine)
            tooLong();
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            fail(QStringLiteral("Сервер %1 разорвал соединение.").arg(m_label));
        // A false await() is not yet a failure: the peer may have sent its last line and closed at
        // once, and that line is still to be delivered.
        if (!await(false) && !m_socket->canReadLine())
            failWaiting(false);
    }
    QByteArray line = m_socket->readLine(kMaxLine + 2);
    // A longer line that came in one piece would otherwise be read as several.
    if (!line.endsWith('\n'))
        tooLong();
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool LineSocket::lineWaiting()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_socket->canReadLine())
        return true;
    m_socket->waitForReadyRead(0);
    return m_socket->canReadLine() || m_socket->state() != QAbstractSocket::ConnectedState;
}

qint64 LineSocket::readSome(char* data, qint64 maxSize)
{
    if (!m_socket)
        return 0;
    m_silence.restart();
    while (m_socket->bytesAvailable() == 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return 0;
        if (!await(false) && m_socket->bytesAvailable() == 0) {
            if (m_socket->error() == QAbstractSocket::RemoteHostClosedError
                || m_socket->state() != QAbstractSocket::ConnectedState)
                return 0;
            failWaiting(false);
        }
    }
    const qint64 got = m_socket->read(data, maxSize);
    if (got < 0)
        fail(QStringLiteral("Сервер %1: %2.").arg(m_label, socketErrorText(*m_socket)));
    return got;
}

void LineSocket::write(const char* data, qint64 size)
{
    if (!isOpen())
        fail(QStringLiteral("Сервер %1 разорвал соединение.").arg(m_label));
    m_silence.restart();
    while (size > 0) {
        // Over TLS, with 512 KiB already waiting, one more piece of 64 KiB is still accepted; the
        // inner loop then holds until the total is back to 512 KiB or less. The peak is thus about
        // one piece above the limit.
        const qint64 written = m_socket->write(data, std::min(size, writePiece(*m_socket)));
        if (written < 0)
            fail(QStringLiteral("Сервер %1: %2.").arg(m_label, socketErrorText(*m_socket)));
        data += written;
        size -= written;
        while (unsent(*m_socket) > unsentLimit(*m_socket)) {
            if (!await(true))
                failWaiting(true);
        }
    }
}

void LineSocket::writeLine(const QByteArray& line)
{
    // Checked before anything is written, so a refused command leaves no part of itself on the
    // wire.
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
        fail(QStringLiteral("Недопустимый символ перевода строки в команде для сервера %1.").arg(m_label));
    // Each command starts the waiting for its answer afresh.
    restartPace();
    write(line + "\r\n");
}

qint64 LineSocket::waitingToSend() const
{
    return m_socket ? unsent(*m_socket) : 0;
}

void LineSocket::finishWriting()
{
    m_silence.restart();
    while (isOpen() && unsent(*m_socket) > 0) {
        if (!await(true))
            failWaiting(true);
    }
}

// Starts both measures together. m_waitedMs adds up only time spent inside socket waits, so the
// caller's own work between calls does not count against the peer's speed.
void LineSocket::restartPace()
{
    m_silence.restart();
    m_waitedMs = 0;
    m_movedBytes = 0;
}

bool LineSocket::await(bool writing)
{
    const bool paced = m_timeouts.minSpeed > 0;
    qint64 budget = m_timeouts.idleMs - m_silence.elapsed();
    // Ends the wait at the close of the speed window: with idleMs 30000 and 20000 already waited,
    // at most 10000 remain. Once the window is full this limit is dropped, as it would leave no
    // time to wait and the loop would spin.
    if (paced && m_waitedMs < m_timeouts.idleMs)
        budget = qMin(budget, m_timeouts.idleMs - m_waitedMs);
    const qint64 before = writing ? m_socket->bytesToWrite() : m_socket->bytesAvailable();
    QElapsedTimer waited;
    waited.start();
    bool ready = false;
    if (budget > 0)
        ready
            = writing ? m_socket->waitForBytesWritten(int(budget)) : m_socket->waitForReadyRead(int(budget));
    m_waitedMs += waited.elapsed();
    const qint64 after = writing ? m_socket->bytesToWrite() : m_socket->bytesAvailable();
    const qint64 moved = writing ? before - after : after - before;
    if (moved > 0) {
        m_movedBytes += moved;
        m_silence.restart();
    }
    // Without a wait (budget used up) error() may still hold an older error, so it is consulted
    // only after a real one.
    const bool broken = !ready && budget > 0 && m_socket->error() != QAbstractSocket::SocketTimeoutError;
    if (broken || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Also when a wait says ready but nothing comes, so that no loop of such waits goes on for ever.
    if (moved <= 0 && m_silence.elapsed() >= m_timeouts.idleMs)
        failSilent(writing);
    // Judged when bytes come, so a peer that has fallen silent meets the silence time-out and its words.
    if (paced && moved > 0 && m_waitedMs >= m_timeouts.idleMs) {
        // Multiplied out to avoid division: with minSpeed 100 and 30000 ms waited, 3000 bytes pass
        // and 2999 fail. A passed window starts again from zero, so an early burst cannot pay for
        // later trickling.
        if (m_movedBytes * 1000 < qint64(m_timeouts.minSpeed) * m_waitedMs)
            fail(
                QStringLiteral("Сервер %1 передаёт данные медленнее %2 байт/с в течение %3 с, сеанс прерван.")
                    .arg(m_label)
                    .arg(m_timeouts.minSpeed)
                    .arg(seconds(m_timeouts.idleMs)));
        m_waitedMs = 0;
        m_movedBytes = 0;
    }
    return true;
}

void LineSocket::closeAfterWriting()
{
    finishWriting();
    if (!m_socket)
        return;
    m_socket->disconnectFromHost();
    // The socket may already be closed at this point, and Qt does not allow waitForDisconnected()
    // in the unconnected state.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->waitForDisconnected(m_timeouts.idleMs);
    m_socket.reset();
}

// Discards unsent data without waiting. m_broken stays as it was; connectToHost() and adopt()
// reset it.
void LineSocket::abort()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
}

bool LineSocket::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QHostAddress LineSocket::localAddress() const
{
    return m_socket ? m_socket->localAddress() : QHostAddress();
}

QHostAddress LineSocket::peerAddress() const
{
    return m_socket ? m_socket->peerAddress() : QHostAddress();
}

QString LineSocket::quote(const QByteArray& reply) const
{
    // Secrets are removed from the raw bytes and again from the decoded text, both before
    // shortening: a password cut at the limit would no longer match as a whole.
    QString text = m_scrubber.scrub(decodeReply(m_scrubber.scrub(reply)));
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    text = text.trimmed();
    if (text.size() > kMaxQuoted)
        text = text.left(kMaxQuoted) + QStringLiteral("…");
    return text;
}

void LineSocket::failGarbage(const QByteArray& reply)
{
    fail(QStringLiteral("Сервер %1 прислал непонятный ответ: \"%2\".").arg(m_label, quote(reply)));
}

// Sets the mark before throwing, so isHealthy() is false even while TCP is still connected, for
// example after a time-out when a late answer could be taken for the next one.
void LineSocket::fail(const QString& text)
{
    m_broken = true;
    throw Failure(text);
}

void LineSocket::failSilent(bool writing)
{
    fail((writing ? QStringLiteral("Сервер %1 не принимает данные %2 с, сеанс прерван.")
                  : QStringLiteral("Сервер %1 не отвечает %2 с, сеанс прерван."))
             .arg(m_label, seconds(m_timeouts.idleMs)));
}

// Called after await() returned false, with m_socket present. The time-out is tested first, since
// it has its own wording; other errors fall through to the general text.
void LineSocket::failWaiting(bool writing)
{
    if (m_socket->error() == QAbstractSocket::SocketTimeoutError)
        failSilent(writing);
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError
        || m_socket->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("Сервер %1 разорвал соединение.").arg(m_label));
    fail(QStringLiteral("Сервер %1: %2.").arg(m_label, socketErrorText(*m_socket)));
}
