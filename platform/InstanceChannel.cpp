#include "platform/InstanceChannel.h"

#include "platform/RuntimeFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[4] = { 'M', 'R', 'D', 'X' };
constexpr int kRequestSize = 12;
constexpr char kAccepted = 'A';
constexpr char kRejected = 'R';
// More than any status could hold; a length beyond it is not an answer of ours.
constexpr quint32 kMaxAnswer = 64 * 1024 * 1024;
// The lock of the one instance per user that versions before the per-folder ones took.
const QString kEarlierName = QStringLiteral("Meridex");

QByteArray encode(int number, qint32 argument)
{
    QByteArray data(kMagic, 4);
    data.resize(kRequestSize);
    // encode(1, -1) gives the four fixed bytes, then 00 00 00 01 and FF FF FF FF.
    qToBigEndian<quint32>(quint32(number), data.data() + 4);
    qToBigEndian<qint32>(argument, data.data() + 8);
    return data;
}

bool peerIsThisUser(const QLocalSocket* socket)
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof credentials;
    const int fd = int(socket->socketDescriptor());
    // The kernel supplies the peer's user id, so the check does not depend on what the peer sends.
    // A socket without a descriptor or credentials is turned down.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && credentials.uid == ::geteuid();
}

QString lockPath(const QString& dir, const QString& name)
{
    return dir + QLatin1Char('/') + name + QStringLiteral(".lock");
}

// The process that holds an instance's lock in a runtime folder, while it lives; 0 for none.
qint64 liveHolder(const QString& dir, const QString& name)
{
    QLockFile lock(lockPath(dir, name));
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0)
        return 0;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM ? pid : 0;
}

int remaining(const QDeadlineTimer& deadline)
{
    // Never below 1, as a negative wait would have no time limit.
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

bool waitFor(QLocalSocket& socket, qint64 bytes, const QDeadlineTimer& deadline)
{
    while (socket.bytesAvailable() < bytes) {
        // The peer closes right after answering, so a failed wait can still leave enough bytes in
        // the buffer; they are counted once more.
        if (deadline.hasExpired() || !socket.waitForReadyRead(remaining(deadline)))
            return socket.bytesAvailable() >= bytes;
    }
    return true;
}

// The running instance may still be starting up and not listening yet.
bool connectTo(QLocalSocket& socket, const QString& path, int timeoutMs)
{
    if (path.isEmpty())
        return false;
    QDeadlineTimer startUp(qMin(timeoutMs, 2000));
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(remaining(startUp)))
            return true;
        socket.abort();
        if (startUp.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace

InstanceChannel::InstanceChannel(const QString& programFolder, QObject* parent)
    : QObject(parent)
    , m_name(name(programFolder))
{ }

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close();
}

QString InstanceChannel::name(const QString& programFolder)
{
    // Two spellings of one folder (a link, "..", a trailing "/") are one instance.
    const QByteArray clean = QFile::encodeName(QDir::cleanPath(QDir(programFolder).absolutePath()));
    std::error_code error;
    const std::filesystem::path canonical
        = std::filesystem::weakly_canonical(std::filesystem::path(clean.toStdString()), error);
    const QByteArray path = error ? clean : QByteArray::fromStdString(canonical.string());
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("Meridex-") + QString::fromLatin1(hash);
}

QString InstanceChannel::instanceFolder() const
{
    // The running instance may have chosen another runtime folder (a service has none of the session's).
    const QStringList folders = RuntimeFolder::lookup();
    for (const QString& dir : folders) {
        if (liveHolder(dir, m_name) != 0)
            return dir;
    }
    return folder();
}

char InstanceChannel::exchange(const QByteArray& request, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!connectTo(socket, socketPath(), timeoutMs))
        return 0;
    socket.write(request);
    if (!socket.waitForBytesWritten(remaining(deadline)) || !waitFor(socket, 1, deadline))
        return 0;
    char answer = 0;
    return socket.read(&answer, 1) == 1 ? answer : 0;
}

QString InstanceChannel::folder()
{
    return RuntimeFolder::choose().path;
}

QString InstanceChannel::socketPath() const
{
    const QString dir = instanceFolder();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + m_name;
}

bool InstanceChannel::claim()
{
    const RuntimeFolder::Choice choice = RuntimeFolder::choose();
    const QString& dir = choice.path;
    if (dir.isEmpty()) {
        m_error = choice.problem;
        return false;
    }
    // An earlier version holds the one lock of the user, whatever its folder: a start beside it could
    // run a second scheduler on that folder's bases.
    const QStringList folders = RuntimeFolder::lookup();
    for (const QString& any : folders) {
        if (const qint64 pid = liveHolder(any, kEarlierName)) {
            m_error
                = QStringLiteral("Работает Меридекс прежней версии (процесс %1). Закройте его и запустите "
                                 "программу снова.")
                      .arg(pid);
            return false;
        }
    }
    auto lock = std::make_unique<QLockFile>(lockPath(dir, m_name));
    // The running instance lives for months: its lock must never count as stale because of its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            m_error = QStringLiteral("Не удалось создать файл блокировки в папке %1.").arg(dir);
        return false;
    }
    // An instance of this program folder that found another runtime folder (started with another
    // environment) is the folder's one instance all the same.
    for (const QString& other : folders) {
        if (other != dir && liveHolder(other, m_name) != 0)
            return false;
    }
    m_lock = std::move(lock);
    return true;
}

bool InstanceChannel::listen()
{
    if (!m_lock)
        return false;
    const QString path = folder() + QLatin1Char('/') + m_name;
    // Holding the lock means any socket file left there belongs to an instance that is gone.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = QStringLiteral("Не удалось открыть канал команд %1: %2").arg(path, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Deleting the socket on disconnection also ends the readyRead connection and the timer
        // below, so neither can run on a deleted socket.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // A peer that never finishes its request must not keep a connection open.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        // Bytes that came before readyRead was connected would otherwise go unnoticed until more
        // arrive.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void InstanceChannel::read(QLocalSocket* socket)
{
    // A partial request stays in the buffer, and the next readyRead tries again. From here on
    // there are at least 12 bytes, so offsets 4 and 8 can be read.
    if (socket->bytesAvailable() < kRequestSize)
        return;
    // Asks for one byte more than a request has: a result of 13 bytes shows that the peer sent too
    // much, and it is rejected.
    const QByteArray data = socket->read(kRequestSize + 1);
    const int number = int(qFromBigEndian<quint32>(data.constData() + 4));
    const qint32 argument = qFromBigEndian<qint32>(data.constData() + 8);
    if (data.size() == kRequestSize && data.startsWith(QByteArray(kMagic, 4)) && number == StatusRequest) {
        answerStatus(socket);
        return;
    }
    const bool valid = data.size() == kRequestSize && data.startsWith(QByteArray(kMagic, 4))
        && ((number >= FirstRequest && number <= LastRequest) || number == ShowWindowRequest);
    socket->write(QByteArray(1, valid ? kAccepted : kRejected));
    socket->flush();
    socket->disconnectFromServer();
    // The signal is queued until the answer has been handed over, so a slow receiver does not keep
    // the sender waiting. Accepted therefore means that the request was taken, not that it was
    // carried out.
    if (valid)
        QMetaObject::invokeMethod(
            this, [this, number, argument] { Q_EMIT requestReceived(number, argument); },
            Qt::QueuedConnection);
}

bool InstanceChannel::send(int number, qint32 argument, int timeoutMs) const
{
    return exchange(encode(number, argument), timeoutMs) == kAccepted;
}

bool InstanceChannel::answers(int timeoutMs) const
{
    // Number 0 is no request: a running instance refuses it, and that answer is all we ask for.
    return exchange(encode(0, 0), timeoutMs) != 0;
}

QString InstanceChannel::silentHolderText() const
{
    const QString dir = instanceFolder();
    const QString lock = lockPath(dir, m_name);
    qint64 pid = 0;
    QString host;
    QString application;
    QString holder = QStringLiteral("другим процессом");
    if (!dir.isEmpty() && QLockFile(lock).getLockInfo(&pid, &host, &application) && pid > 0)
        holder = QStringLiteral("процессом %1").arg(pid);
    return QStringLiteral(
        "Файл блокировки %1 занят %2, который не отвечает на запросы. Если это не "
        "Меридекс или программа зависла, завершите этот процесс и запустите программу снова.")
        .arg(QDir::toNativeSeparators(lock), holder);
}

void InstanceChannel::answerStatus(QLocalSocket* socket)
{
    QByteArray answer(1, kRejected);
    if (m_statusProvider) {
        try {
            // The provider runs before answer is changed, so an exception from it leaves the
            // rejection byte to be sent.
            const QByteArray text = m_statusProvider();
            answer = QByteArray(1, kAccepted);
            answer.resize(5);
            // The length is four big-endian bytes after the accepting byte: a text of 300 bytes
            // starts with 'A', then 00 00 01 2C.
            qToBigEndian<quint32>(quint32(text.size()), answer.data() + 1);
            answer += text;
        } catch (...) {
            // No answer is the answer: the asking start then reads the database itself.
        }
    }
    socket->write(answer);
    socket->flush();
    socket->disconnectFromServer();
}

bool InstanceChannel::isRunning() const
{
    const QStringList folders = RuntimeFolder::lookup();
    return std::any_of(folders.cbegin(), folders.cend(),
        [this](const QString& dir) { return liveHolder(dir, m_name) != 0; });
}

std::optional<QByteArray> InstanceChannel::askStatus(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!connectTo(socket, socketPath(), timeoutMs))
        return std::nullopt;
    socket.write(encode(StatusRequest, 0));
    if (!socket.waitForBytesWritten(remaining(deadline)) || !waitFor(socket, 1, deadline))
        return std::nullopt;
    char kind = 0;
    if (socket.read(&kind, 1) != 1 || kind != kAccepted || !waitFor(socket, 4, deadline))
        return std::nullopt;
    char length[4];
    if (socket.read(length, 4) != 4)
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(length);
    if (size > kMaxAnswer)
        return std::nullopt;
    QByteArray text;
    while (text.size() < qsizetype(size)) {
        if (socket.bytesAvailable() == 0 && !waitFor(socket, 1, deadline))
            return std::nullopt;
        text += socket.read(qsizetype(size) - text.size());
    }
    return text;
}
