#include "platform/FtpClient.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/LineSocket.h"
#include "platform/LoginRefused.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kMaxReplyLines = 1000;
constexpr qint64 kChunk = 1024 * 1024;
constexpr qsizetype kMaxListing = 64 * 1024 * 1024;
// How long one look at the listening socket lasts before the control connection gets one.
constexpr qint64 kPollMs = 50;

QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 3);
}

QString decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? CodePage::decode(bytes) : text;
}

} // namespace

FtpClient::FtpClient(const NetTimeouts& timeouts)
    : m_timeouts(timeouts)
{ }

FtpClient::~FtpClient()
{
    quit();
}

FtpClient::Reply FtpClient::readReply()
{
    const QByteArray first = m_socket->readLine();
    bool ok = false;
    const int code = first.left(3).toInt(&ok);
    if (!ok || code < 100 || code > 599 || (first.size() > 3 && first[3] != ' ' && first[3] != '-'))
        m_socket->failGarbage(first);
    Reply reply { code, first.mid(4).trimmed() };
    if (first.size() <= 3 || first[3] == ' ')
        return reply;
    const QByteArray last = first.left(3) + ' ';
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        const QByteArray line = m_socket->readLine();
        reply.text += ' ' + (line.startsWith(last) ? line.mid(4) : line).trimmed();
        if (line.startsWith(last) || line == first.left(3))
            return reply;
    }
    m_socket->fail(QStringLiteral("Сервер %1 прислал слишком длинный ответ.").arg(m_socket->label()));
}

FtpClient::Reply FtpClient::command(const QByteArray& line)
{
    if (!m_socket || !m_socket->isOpen())
        throw Failure(QStringLiteral("Нет подключения к FTP-серверу."));
    m_socket->writeLine(line);
    return readReply();
}

QString FtpClient::refusal(const QString& what, const Reply& reply) const
{
    return QStringLiteral("Сервер %1 %2: %3 %4")
        .arg(m_socket->label(), what, QString::number(reply.code), m_socket->quote(reply.text));
}

void FtpClient::refused(const QString& what, const Reply& reply)
{
    throw Failure(refusal(what, reply));
}

bool FtpClient::isAbsent(const Reply& reply, bool* missing)
{
    // "No such file": 550 in the standard and from most servers, 450 from proftpd. A listing asks
    // for it, so it is an answer there, not an error.
    if (!missing || (reply.code != 550 && reply.code != 450))
        return false;
    *missing = true;
    return true;
}

void FtpClient::expect(const Reply& reply, int firstDigit, const QString& what)
{
    if (reply.code / 100 != firstDigit)
        refused(what, reply);
}

void FtpClient::logIn(const QString& user, const QString& password, bool proxy)
{
    const QString what
        = proxy ? QStringLiteral("отказал во входе на прокси-сервер") : QStringLiteral("отказал во входе");
    const auto refusedLogin = [&](const Reply& reply) { throw LoginRefused(refusal(what, reply)); };
    Reply reply = command("USER " + user.toUtf8());
    if (reply.code == 230)
        return;
    if (reply.code != 331)
        refusedLogin(reply);
    reply = command("PASS " + password.toUtf8());
    if (reply.code != 230 && reply.code != 202)
        refusedLogin(reply);
}

void FtpClient::connectToHost(const Settings& settings)
{
    quit();
    m_scrubber = SecretScrubber();
    m_scrubber.add(settings.password);
    m_scrubber.add(settings.proxyPassword);
    if (!settings.proxyPassword.isEmpty())
        m_scrubber.add(settings.password + QLatin1Char('@') + settings.proxyPassword);

    const FtpProxyKind kind = settings.proxyKind;
    const bool viaProxy = kind != FtpProxyKind::None && !settings.proxyHost.trimmed().isEmpty();
    const QString host = viaProxy ? settings.proxyHost.trimmed() : settings.host.trimmed();
    const quint16 port = viaProxy ? settings.proxyPort : settings.port;
    m_socket = std::make_unique<LineSocket>(
        host + QLatin1Char(':') + QString::number(port), m_timeouts, m_scrubber);
    m_socket->connectToHost(host, port, false);
    Reply greeting = readReply();
    if (greeting.code == 120)
        greeting = readReply();
    expect(greeting, 2, QStringLiteral("отказал в подключении"));

    // A proxy that is told the site by name needs the port too, unless it is the standard one.
    QString site = settings.host.trimmed();
    if (settings.port != 21)
        site += QLatin1Char(':') + QString::number(settings.port);
    const auto proxyLogin = [&] {
        if (!settings.proxyUser.isEmpty())
            logIn(settings.proxyUser, settings.proxyPassword, true);
    };
    switch (kind) {
    case FtpProxyKind::None:
        logIn(settings.user, settings.password, false);
        break;
    case FtpProxyKind::UserSite:
        proxyLogin();
        logIn(settings.user + QLatin1Char('@') + site, settings.password, false);
        break;
    case FtpProxyKind::Site:
    case FtpProxyKind::Open:
        proxyLogin();
        expect(command((kind == FtpProxyKind::Site ? "SITE " : "OPEN ") + site.toUtf8()), 2,
            QStringLiteral("не соединил с сервером %1").arg(site));
        logIn(settings.user, settings.password, false);
        break;
    case FtpProxyKind::UserPass:
        logIn(settings.user + QLatin1Char('@') + settings.proxyUser + QLatin1Char('@') + site,
            settings.proxyPassword.isEmpty() ? settings.password
                                             : settings.password + QLatin1Char('@') + settings.proxyPassword,
            false);
        break;
    case FtpProxyKind::Transparent:
        proxyLogin();
        logIn(settings.user, settings.password, false);
        break;
    }
    expect(command("TYPE I"), 2, QStringLiteral("отклонил команду TYPE I"));
    command("SYST"); // only asked; some servers do not answer it usefully
}

bool FtpClient::isConnected() const
{
    return m_socket && m_socket->isHealthy();
}

void FtpClient::transfer(const QByteArray& line, const std::function<void(LineSocket&)>& body, bool* missing)
{
    if (!m_socket || !m_socket->isOpen())
        throw Failure(QStringLiteral("Нет подключения к FTP-серверу."));
    const QByteArray verb = line.left(line.indexOf(' '));
    QTcpServer listener;
    const QHostAddress local = m_socket->localAddress();
    if (!listener.listen(local, 0))
        throw Failure(
            QStringLiteral("Не удалось открыть порт для соединения данных: %1.").arg(listener.errorString()));
    const quint16 dataPort = listener.serverPort();
    bool isV4 = false;
    const quint32 v4 = local.toIPv4Address(&isV4);
    QByteArray announce;
    if (isV4) {
        announce = "PORT " + QByteArray::number(v4 >> 24) + ',' + QByteArray::number((v4 >> 16) & 0xff) + ','
            + QByteArray::number((v4 >> 8) & 0xff) + ',' + QByteArray::number(v4 & 0xff) + ','
            + QByteArray::number(dataPort >> 8) + ',' + QByteArray::number(dataPort & 0xff);
    } else {
        announce = "EPRT |2|" + local.toString().toLatin1() + '|' + QByteArray::number(dataPort) + '|';
    }
    expect(command(announce), 2,
        QStringLiteral("отклонил команду %1").arg(QString::fromLatin1(announce.left(4))));

    Reply reply = command(line);
    if (isAbsent(reply, missing))
        return;
    if (reply.code / 100 != 1)
        refused(QStringLiteral("отклонил команду %1").arg(QString::fromLatin1(verb)), reply);

    // Only the server we talk to may open the data connection. A server may also give up on it and
    // say so on the control connection instead (proftpd answers 150, then 450 for a missing file).
    LineSocket data(m_socket->label(), m_timeouts, m_scrubber);
    QString stranger;
    const auto strangerNote = [&] {
        return stranger.isEmpty()
            ? QString()
            : QStringLiteral(" (отклонено соединение с чужого адреса %1)").arg(stranger);
    };
    const QDeadlineTimer deadline(m_timeouts.connectMs);
    for (;;) {
        if (!listener.hasPendingConnections()
            && !listener.waitForNewConnection(int(qBound<qint64>(0, deadline.remainingTime(), kPollMs)))) {
            if (m_socket->lineWaiting()) {
                reply = readReply();
                if (isAbsent(reply, missing))
                    return;
                if (!stranger.isEmpty())
                    throw Failure(QStringLiteral("Сервер %1 не открыл соединение данных%2.")
                                      .arg(m_socket->label(), strangerNote()));
                refused(QStringLiteral("прервал передачу (%1)").arg(QString::fromLatin1(verb)), reply);
            }
            if (!deadline.hasExpired())
                continue;
            m_socket->fail(QStringLiteral("Сервер %1 не открыл соединение данных за %2 с%3.")
                               .arg(m_socket->label(), seconds(m_timeouts.connectMs), strangerNote()));
        }
        QTcpSocket* incoming = listener.nextPendingConnection();
        if (!incoming)
            continue;
        if (incoming->peerAddress().isEqual(m_socket->peerAddress(), QHostAddress::ConvertV4MappedToIPv4)) {
            data.adopt(incoming);
            break;
        }
        stranger = incoming->peerAddress().toString();
        incoming->abort();
        delete incoming;
    }
    listener.close();

    try {
        body(data);
    } catch (const Failure&) {
        const bool serverFault = !data.isHealthy() && data.isOpen();
        data.abort();
        if (serverFault) {
            m_socket->abort();
        } else if (m_socket->isHealthy()) {
            try {
                readReply();
            } catch (const Failure&) { }
        }
        throw;
    }
    data.abort();
    reply = readReply();
    if (isAbsent(reply, missing))
        return;
    if (reply.code / 100 != 2)
        refused(QStringLiteral("прервал передачу (%1)").arg(QString::fromLatin1(verb)), reply);
}

QStringList FtpClient::list(const QString& remotePath)
{
    QByteArray listing;
    bool missing = false;
    const QByteArray line = remotePath.isEmpty() ? QByteArray("LIST") : "LIST " + remotePath.toUtf8();
    transfer(
        line,
        [&](LineSocket& data) {
            QByteArray buffer(64 * 1024, Qt::Uninitialized);
            while (const qint64 got = data.readSome(buffer.data(), buffer.size())) {
                if (listing.size() + got > kMaxListing)
                    data.fail(
                        QStringLiteral("Сервер %1 прислал слишком длинный список файлов.").arg(data.label()));
                listing.append(buffer.constData(), got);
            }
        },
        &missing);
    QStringList lines;
    if (missing)
        return lines;
    for (const QByteArray& raw : listing.split('\n')) {
        const QString text = decodeText(raw).trimmed();
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

void FtpClient::download(const QString& remotePath, const QString& localPath)
{
    AtomicFile file(localPath);
    file.setWording(QStringLiteral("Не удалось создать файл %1: %2."),
        QStringLiteral("Не удалось записать файл %1: %2."));
    file.open();
    transfer("RETR " + remotePath.toUtf8(), [&](LineSocket& data) {
        QByteArray buffer(kChunk, Qt::Uninitialized);
        while (const qint64 got = data.readSome(buffer.data(), buffer.size()))
            file.write(buffer.constData(), got);
    });
    file.commit();
}

void FtpClient::upload(const QString& localPath, const QString& remotePath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Не удалось открыть файл %1: %2.").arg(localPath, file.errorString()));
    transfer("STOR " + remotePath.toUtf8(), [&](LineSocket& data) {
        QByteArray buffer(kChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(buffer.data(), buffer.size());
            if (got < 0)
                throw Failure(
                    QStringLiteral("Не удалось прочитать файл %1: %2.").arg(localPath, file.errorString()));
            if (got == 0)
                break;
            data.write(buffer.constData(), got);
        }
        data.closeAfterWriting();
    });
}

void FtpClient::remove(const QString& remotePath)
{
    expect(command("DELE " + remotePath.toUtf8()), 2, QStringLiteral("не удалил файл %1").arg(remotePath));
}

void FtpClient::quit()
{
    if (!m_socket)
        return;
    if (m_socket->isHealthy()) {
        try {
            command("QUIT");
        } catch (const Failure&) {
            // The session ends anyway.
        }
    }
    m_socket->abort();
    m_socket.reset();
}
