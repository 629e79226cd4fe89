/*
 * Runs FTP sessions over a control connection held in m_socket, where a command's reply is read
 * before the next command is sent. connectToHost() must come first: openSession() connects,
 * secures the link when asked and logs in by the proxy kind, then sets binary mode. After that
 * list(), download() and upload() hand a command line and a callback to transfer(), which sets up
 * a fresh data connection, passive or active, lets the callback move the bytes and then checks the
 * closing reply. remove() needs only the control connection. Errors are thrown as Failure or
 * LoginRefused, and quit() ends the session.
 */
#include "platform/FtpClient.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/LineSocket.h"
#include "platform/LoginRefused.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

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
    // The result has to be a QString rather than auto: decode() returns a lazy object, and
    // hasError() is meaningful only after the conversion has run. Stateless mode also counts a
    // sequence cut off at the end as an error.
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? CodePage::decode(bytes) : text;
}

// Accepts the server's active data connections as TLS-capable sockets, so that a protected
// session can start TLS on them as the client.
class DataListener final : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        // QTcpServer would create a plain QTcpSocket here, which cannot start TLS later. The
        // listener is the parent, so a connection that nobody takes is deleted with it.
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

QString proxyKindName(FtpProxyKind kind)
{
    switch (kind) {
    case FtpProxyKind::UserSite:
        return QStringLiteral("UserSite");
    case FtpProxyKind::Site:
        return QStringLiteral("Site");
    case FtpProxyKind::Open:
        return QStringLiteral("Open");
    case FtpProxyKind::UserPass:
        return QStringLiteral("UserPass");
    case FtpProxyKind::Transparent:
        return QStringLiteral("Transparent");
    case FtpProxyKind::None:
        break;
    }
    return QString();
}

// Why a protected session cannot go through the settings' proxy kind; empty when it can. TLS must
// start before the login reaches the server: kinds that name the server in the login itself cannot
// do that, and TLS from the first byte leaves no clear command for a proxy that must be told where
// to go or who logs in to it. The proxy's own login and SITE or OPEN go to the proxy in clear, the
// server's login only inside TLS.
QString tlsProxyRefusal(const FtpClient::Settings& settings)
{
    const FtpProxyKind kind = settings.proxyKind;
    if (settings.encryption == FtpEncryption::None || kind == FtpProxyKind::None)
        return QString();
    const QString tail = QStringLiteral(" Вход не выполнен, пароль не отправлен.");
    if (kind == FtpProxyKind::UserSite || kind == FtpProxyKind::UserPass)
        return QStringLiteral("Шифрование FTP невозможно через прокси вида %1: прокси узнает FTP-сервер из "
                              "имени пользователя, которое ушло бы к нему без шифрования.")
                   .arg(proxyKindName(kind))
            + tail;
    // Only a transparent proxy without a login of its own needs no command in clear, so it is the
    // one proxy kind that passes with Tls; Site and Open pass only with AuthTls.
    const bool clearFirst = kind != FtpProxyKind::Transparent || !settings.proxyUser.isEmpty();
    if (settings.encryption == FtpEncryption::Tls && clearFirst)
        return QStringLiteral("Шифрование SSL/TLS с первого байта невозможно через прокси вида %1: прокси "
                              "нужны открытые команды до соединения с FTP-сервером. Выберите шифрование "
                              "AUTH TLS.")
                   .arg(proxyKindName(kind))
            + tail;
    return QString();
}

// "host:port", an IPv6 address in brackets.
QString endpoint(const QString& host, quint16 port)
{
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

// The port of a 229 reply: "(|||port|)", any delimiter in place of "|".
std::optional<quint16> epsvPort(const QByteArray& text)
{
    const qsizetype open = text.indexOf('(');
    // Makes the character reads up to open + 3 valid. For "(|||6446|)" the delimiter is "|", the
    // digits start at open + 4 and run up to the next "|", giving 6446.
    if (open < 0 || open + 4 >= text.size())
        return std::nullopt;
    const char d = text[open + 1];
    if (text[open + 2] != d || text[open + 3] != d)
        return std::nullopt;
    const qsizetype end = text.indexOf(d, open + 4);
    bool ok = false;
    const uint port = end < 0 ? 0 : text.mid(open + 4, end - open - 4).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// The port of a 227 reply: "h1,h2,h3,h4,p1,p2", with or without parentheses. The address is
// read only to find the port.
std::optional<quint16> pasvPort(const QByteArray& text)
{
    static const QRegularExpression numbers(
        QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
    const QRegularExpressionMatch match = numbers.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern admits numbers up to 999, but each one must fit a byte. This also caps the port
    // at 255 * 256 + 255 = 65535.
    for (int i = 1; i <= 6; ++i) {
        if (match.captured(i).toUInt() > 255)
            return std::nullopt;
    }
    // High byte first: a reply ending in 195,80 gives 195 * 256 + 80 = 50000.
    const uint port = match.captured(5).toUInt() * 256 + match.captured(6).toUInt();
    if (port == 0)
        return std::nullopt;
    return quint16(port);
}

} // namespace

FtpClient::FtpClient(const NetTimeouts& timeouts)
    : m_timeouts(timeouts)
{ }

FtpClient::~FtpClient()
{
    quit();
}

// Reads one complete reply. A dash after the code opens a multi-line reply, whose lines are joined
// with spaces: "230-Welcome", "to us", "230 Ready" becomes code 230 with the text "Welcome to us
// Ready".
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
    // Only the opening code followed by a space, or standing alone, ends the reply; lines with a
    // dash or another code are part of the text.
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
    // All values go into a single arg() call, so a "%1" inside the server's text is not taken for
    // a placeholder.
    return QStringLiteral("Сервер %1 %2: %3 %4")
        .arg(m_socket->label(), what, QString::number(reply.code), m_socket->quote(reply.text));
}

void FtpClient::refused(const QString& what, const Reply& reply)
{
    throw Failure(refusal(what, reply));
}

// A null missing switches the check off. download() and upload() pass none, so a 550 there ends up
// as an error in refused().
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

// USER answered by 230 means that no password is wanted, and PASS is not sent. Otherwise 331 must
// ask for it, after which 230 and 202 count as success; any other code, 332 for an account
// included, throws LoginRefused.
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

void FtpClient::protect(bool askFirst)
{
    if (askFirst) {
        const Reply reply = command("AUTH TLS");
        if (reply.code != 234)
            throw LoginRefused(refusal(QStringLiteral("отказал в шифровании (AUTH TLS)"), reply)
                + QStringLiteral(" — вход без шифрования не выполняется."));
    }
    try {
        m_socket->startTls(m_serverName);
    } catch (const Failure& failure) {
        throw LoginRefused(failure.text());
    }
}

void FtpClient::connectToHost(const Settings& settings)
{
    try {
        openSession(settings);
    } catch (const LoginRefused&) {
        quit(); // a session that was refused is over
        throw;
    }
}

void FtpClient::openSession(const Settings& settings)
{
    quit();
    // The scrubber starts afresh for each session and has to be filled before the LineSocket below
    // is constructed with it.
    m_scrubber = SecretScrubber();
    m_scrubber.add(settings.password);
    m_scrubber.add(settings.proxyPassword);
    // The UserPass kind sends both passwords joined by "@" in one PASS, so that combined form is
    // registered as well.
    if (!settings.proxyPassword.isEmpty())
        m_scrubber.add(settings.password + QLatin1Char('@') + settings.proxyPassword);
    const QString proxyRefusal = tlsProxyRefusal(settings);
    if (!proxyRefusal.isEmpty())
        throw LoginRefused(proxyRefusal);
    m_passive = settings.passive;
    m_tls = settings.encryption != FtpEncryption::None;
    // The FTP server's name even when the socket goes to a proxy, because the TLS session is made
    // with the server behind it.
    m_serverName = settings.host.trimmed();
    m_epsvRefused = false;

    const FtpProxyKind kind = settings.proxyKind;
    const bool viaProxy = kind != FtpProxyKind::None && !settings.proxyHost.trimmed().isEmpty();
    const QString host = viaProxy ? settings.proxyHost.trimmed() : settings.host.trimmed();
    const quint16 port = viaProxy ? settings.proxyPort : settings.port;
    m_socket = std::make_unique<LineSocket>(endpoint(host, port), m_timeouts, m_scrubber);
    // Has to precede the handshake; transfer() later passes the kept session to the data
    // connections.
    if (m_tls)
        m_socket->keepTlsSession();
    m_socket->connectToHost(host, port, false);
    // With implicit TLS the server stays silent until the handshake, so this must come before the
    // greeting is read.
    if (settings.encryption == FtpEncryption::Tls)
        protect(false);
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
    // Once the proxy has been told where to go, the server answers: TLS starts with it.
    const auto secure = [&] {
        if (settings.encryption == FtpEncryption::AuthTls)
            protect(true);
    };
    switch (kind) {
    case FtpProxyKind::None:
        secure();
        logIn(settings.user, settings.password, false);
        break;
    case FtpProxyKind::UserSite:
        proxyLogin();
        // The proxy learns the target from the user name: user bob, host srv and port 2121 give
        // "USER bob@srv:2121".
        logIn(settings.user + QLatin1Char('@') + site, settings.password, false);
        break;
    case FtpProxyKind::Site:
    case FtpProxyKind::Open:
        proxyLogin();
        // The connection has to reach the server before secure() and logIn(), or AUTH TLS and the
        // server's password would go to the proxy.
        expect(command((kind == FtpProxyKind::Site ? "SITE " : "OPEN ") + site.toUtf8()), 2,
            QStringLiteral("не соединил с сервером %1").arg(site));
        secure();
        logIn(settings.user, settings.password, false);
        break;
    case FtpProxyKind::UserPass:
        // One login serves both parties: bob, proxy user pat and host srv give "USER bob@pat@srv",
        // so there is no separate proxyLogin().
        logIn(settings.user + QLatin1Char('@') + settings.proxyUser + QLatin1Char('@') + site,
            settings.proxyPassword.isEmpty() ? settings.password
                                             : settings.password + QLatin1Char('@') + settings.proxyPassword,
            false);
        break;
    case FtpProxyKind::Transparent:
        proxyLogin();
        secure();
        logIn(settings.user, settings.password, false);
        break;
    }
    if (m_tls) {
        // After the login, as most servers expect it; no data connection is opened before.
        for (const QByteArray& step : { QByteArray("PBSZ 0"), QByteArray("PROT P") }) {
            // PBSZ has to precede PROT. A refusal of either ends the session, since transfer()
            // would start TLS on a data connection the server keeps in clear.
            const Reply reply = command(step);
            if (reply.code / 100 != 2)
                throw LoginRefused(
                    refusal(QStringLiteral("отклонил команду %1").arg(QString::fromLatin1(step)), reply)
                    + QStringLiteral(" — данные без шифрования не передаются."));
        }
    }
    // Binary mode keeps the server from converting line ends, which would damage the transferred
    // files.
    expect(command("TYPE I"), 2, QStringLiteral("отклонил команду TYPE I"));
    command("SYST"); // only asked; some servers do not answer it usefully
}

bool FtpClient::isConnected() const
{
    return m_socket && m_socket->isHealthy();
}

std::unique_ptr<QTcpServer> FtpClient::listenForData()
{
    auto listener = std::make_unique<DataListener>();
    // Binding to the control connection's own local address offers the server an address on the
    // path already in use; port 0 lets the system choose a free port.
    const QHostAddress local = m_socket->localAddress();
    if (!listener->listen(local, 0))
        throw Failure(QStringLiteral("Не удалось открыть порт для соединения данных: %1.")
                          .arg(listener->errorString()));
    const quint16 dataPort = listener->serverPort();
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
    // Announced only once the port is listening, because the server may connect as soon as the
    // transfer command arrives. The caller has to keep the listener until then.
    expect(command(announce), 2,
        QStringLiteral("отклонил команду %1").arg(QString::fromLatin1(announce.left(4))));
    return listener;
}

std::unique_ptr<LineSocket> FtpClient::connectForData()
{
    std::optional<quint16> port;
    if (!m_epsvRefused) {
        const Reply reply = command("EPSV");
        if (reply.code == 229) {
            port = epsvPort(reply.text);
            if (!port)
                m_socket->failGarbage(QByteArray::number(reply.code) + ' ' + reply.text);
        } else if (reply.code / 100 == 5) {
            m_epsvRefused = true; // an older server or a proxy: PASV from now on
        } else {
            // A temporary refusal such as 421 does not lead to PASV; only a 5xx reply does.
            refused(QStringLiteral("отклонил команду EPSV"), reply);
        }
    }
    if (!port) {
        const Reply reply = command("PASV");
        if (reply.code != 227)
            refused(QStringLiteral("отклонил команду PASV"), reply);
        port = pasvPort(reply.text);
        if (!port)
            m_socket->failGarbage(QByteArray::number(reply.code) + ' ' + reply.text);
    }
    // Only to the server we talk to, whatever address a PASV reply names: a server behind NAT names
    // its inner address, and a hostile one could aim the connection at another host.
    const QString peer = m_socket->peerAddress().toString();
    auto data = std::make_unique<LineSocket>(endpoint(peer, *port), m_timeouts, m_scrubber);
    data->connectToHost(peer, *port, false);
    return data;
}

// Alternates short waits on the listener with looks at the control connection, until the server
// connects, answers there instead, or connectMs runs out. Connections from other addresses are
// dropped and the wait goes on; the last such address is added to the error text.
bool FtpClient::acceptData(QTcpServer& listener, LineSocket& data, const QByteArray& verb, bool* missing)
{
    // Only the server we talk to may open the data connection. A server may also give up on it and
    // say so on the control connection instead (proftpd answers 150, then 450 for a missing file).
    QString stranger;
    const auto strangerNote = [&] {
        return stranger.isEmpty()
            ? QString()
            : QStringLiteral(" (отклонено соединение с чужого адреса %1)").arg(stranger);
    };
    const QDeadlineTimer deadline(m_timeouts.connectMs);
    for (;;) {
        // Queued connections are checked first, because waitForNewConnection() waits for a further
        // one. With 20 ms left the wait is 20 ms, otherwise at most kPollMs.
        if (!listener.hasPendingConnections()
            && !listener.waitForNewConnection(int(qBound<qint64>(0, deadline.remainingTime(), kPollMs)))) {
            if (m_socket->lineWaiting()) {
                const Reply reply = readReply();
                if (isAbsent(reply, missing))
                    return false;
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
            listener.close();
            return true;
        }
        stranger = incoming->peerAddress().toString();
        incoming->abort();
        delete incoming;
    }
}

// The order is fixed: prepare the data connection, send the command, expect a 1xx reply, move the
// data, close the data connection, read the final 2xx. A listing's "not there" reply may arrive at
// three points, and each returns normally with *missing set.
void FtpClient::transfer(const QByteArray& line, const std::function<void(LineSocket&)>& body, bool* missing)
{
    // Checked here as well as in command(), because listenForData() already uses m_socket before
    // it sends its first command.
    if (!m_socket || !m_socket->isOpen())
        throw Failure(QStringLiteral("Нет подключения к FTP-серверу."));
    const QByteArray verb = line.left(line.indexOf(' '));
    std::unique_ptr<LineSocket> data;
    std::unique_ptr<QTcpServer> listener;
    if (m_passive) {
        data = connectForData();
    } else {
        listener = listenForData();
        data = std::make_unique<LineSocket>(m_socket->label(), m_timeouts, m_scrubber);
    }

    Reply reply = command(line);
    if (isAbsent(reply, missing))
        return;
    if (reply.code / 100 != 1)
        refused(QStringLiteral("отклонил команду %1").arg(QString::fromLatin1(verb)), reply);
    if (listener && !acceptData(*listener, *data, verb, missing))
        return;

    try {
        // The server answers the command before it starts TLS on the data connection.
        if (m_tls)
            data->startTls(m_serverName, m_socket->tlsSession());
        body(*data);
    } catch (const Failure&) {
        // Both states are read before abort() changes them. If data is unhealthy yet open, the
        // control connection is dropped too; otherwise its pending reply is read and discarded, so
        // that the next command does not receive it.
        const bool serverFault = !data->isHealthy() && data->isOpen();
        data->abort();
        if (serverFault) {
            m_socket->abort();
        } else if (m_socket->isHealthy()) {
            try {
                readReply();
            } catch (const Failure&) { }
        }
        throw;
    }
    data->abort();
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
        // Decoding line by line limits the fallback code page to the lines that are not valid
        // UTF-8. trimmed() also removes the CR before each line feed.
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
    // Reached only when transfer() has seen the final 2xx reply; a failure leaves through the
    // exception and skips the commit.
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
            // A read error is not an end of file: throwing makes transfer() abort the data
            // connection and pass the failure on.
            if (got < 0)
                throw Failure(
                    QStringLiteral("Не удалось прочитать файл %1: %2.").arg(localPath, file.errorString()));
            if (got == 0)
                break;
            data.write(buffer.constData(), got);
        }
        // STOR carries no length, so the end of the file is marked by closing the connection. This
        // must happen before transfer() aborts it and waits for the final reply.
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
    // QUIT waits for a reply, so it is sent only while the connection can still carry one.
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
