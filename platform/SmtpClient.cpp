#include "platform/SmtpClient.h"

#include "platform/DotStuffing.h"
#include "platform/Failure.h"
#include "platform/HeloName.h"
#include "platform/LineSocket.h"
#include "platform/MimeComposer.h"

#include <QFile>

namespace {

constexpr int kMaxReplyLines = 1000;
constexpr qint64 kChunk = 1024 * 1024;

// An empty address gives "<>", which SMTP reads in MAIL FROM as the null sender.
QByteArray envelopeAddress(const QString& address)
{
    return '<' + address.trimmed().toUtf8() + '>';
}

} // namespace

SmtpClient::SmtpClient(const NetTimeouts& timeouts)
    : m_timeouts(timeouts)
{ }

SmtpClient::~SmtpClient()
{
    quit();
}

// Gathers lines until one has a space after its code, or the code alone. "250-A" and then "250 B"
// give code 250, text "A B" and lines A, B.
SmtpClient::Reply SmtpClient::readReply()
{
    Reply reply;
    // The cap keeps a server that sends continuation lines without end from holding the thread
    // here.
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        const QByteArray line = m_socket->readLine();
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        // A reply code of 0 means that no line has been taken yet; from the second line on the
        // code must repeat, so "250-A" followed by "550 B" counts as garbage.
        if (!ok || code < 200 || code > 599 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')
            || (reply.code != 0 && code != reply.code))
            m_socket->failGarbage(line);
        reply.code = code;
        const QByteArray text = line.mid(4).trimmed();
        if (!reply.text.isEmpty())
            reply.text += ' ';
        reply.text += text;
        reply.lines.append(text);
        if (line.size() <= 3 || line[3] == ' ')
            return reply;
    }
    m_socket->fail(QStringLiteral("Сервер %1 прислал слишком длинный ответ.").arg(m_socket->label()));
}

SmtpClient::Reply SmtpClient::command(const QByteArray& line)
{
    if (!m_socket)
        throw Failure(QStringLiteral("Нет подключения к почтовому серверу."));
    m_socket->writeLine(line);
    return readReply();
}

void SmtpClient::refused(const QString& what, const Reply& reply)
{
    throw Failure(
        QStringLiteral("Сервер %1 %2: %3 %4")
            .arg(m_socket->label(), what, QString::number(reply.code), m_socket->quote(reply.text)));
}

void SmtpClient::connectToHost(const Settings& settings)
{
    quit();
    m_scrubber = SecretScrubber();
    m_scrubber.add(settings.password);
    m_usedHelo = false;
    m_socket = std::make_unique<LineSocket>(
        settings.host + QLatin1Char(':') + QString::number(settings.port), m_timeouts, m_scrubber);
    m_socket->connectToHost(settings.host, settings.port, settings.encryption == MailEncryption::Tls);
    m_heloName = HeloName::choose(HeloName::hostName(), m_socket->localAddress());
    const Reply welcome = readReply();
    if (welcome.code != 220)
        refused(QStringLiteral("отказал в подключении"), welcome);

    const Reply hello = greet();
    if (settings.encryption == MailEncryption::StartTls) {
        startTls(settings.host, hello);
        // The extensions offered in clear may have been forged; the session starts over inside TLS.
        const Reply again = command("EHLO " + m_heloName);
        if (again.code / 100 != 2)
            refused(QStringLiteral("отклонил приветствие ") + greeting("EHLO"), again);
    }

    if (!settings.authenticate)
        return;
    Reply reply = command("AUTH LOGIN");
    if (reply.code == 334)
        reply = command(settings.user.toUtf8().toBase64());
    if (reply.code == 334)
        reply = command(settings.password.toUtf8().toBase64());
    if (reply.code != 235)
        refused(QStringLiteral("отказал во входе"), reply);
}

QString SmtpClient::greeting(const char* verb) const
{
    return QLatin1Char('"') + QLatin1String(verb) + QLatin1Char(' ') + QString::fromLatin1(m_heloName)
        + QLatin1Char('"');
}

SmtpClient::Reply SmtpClient::greet()
{
    const Reply ehlo = command("EHLO " + m_heloName);
    if (ehlo.code / 100 == 2)
        return ehlo;
    if (ehlo.code == 421)
        refused(QStringLiteral("отклонил приветствие ") + greeting("EHLO"), ehlo);
    m_usedHelo = true;
    const Reply helo = command("HELO " + m_heloName);
    if (helo.code / 100 != 2)
        throw Failure(QStringLiteral("Сервер %1 отклонил приветствие %2: %3 %4; затем %5: %6 %7")
                          .arg(m_socket->label(), greeting("EHLO"), QString::number(ehlo.code),
                              m_socket->quote(ehlo.text), greeting("HELO"), QString::number(helo.code),
                              m_socket->quote(helo.text)));
    return helo;
}

void SmtpClient::refusedAfterGreeting(const QString& what, const Reply& reply)
{
    // Postfix judges the greeting only at MAIL or RCPT by default; its refusal then names the greeting
    // only in its text, and the address was never at fault.
    if (reply.text.contains("Helo command rejected"))
        refused(QStringLiteral("отклонил приветствие %1 в ответ на %2")
                    .arg(greeting(m_usedHelo ? "HELO" : "EHLO"), what),
            reply);
    refused(QStringLiteral("не принял ") + what, reply);
}

void SmtpClient::startTls(const QString& host, const Reply& hello)
{
    // HELO's answer lists no extensions, so after it the loop doesn't run and STARTTLS counts as
    // not offered.
    bool offered = false;
    // The first line of EHLO's answer is the server's name; the extensions follow.
    for (qsizetype i = 1; !m_usedHelo && i < hello.lines.size(); ++i)
        offered = offered || hello.lines.at(i).toUpper() == "STARTTLS";
    QString refusal;
    if (!offered) {
        refusal = QStringLiteral("Сервер %1 не предлагает STARTTLS: защищенное соединение не установлено, "
                                 "пароль не отправлен.")
                      .arg(m_socket->label());
    } else {
        const Reply reply = command("STARTTLS");
        if (reply.code != 220)
            refusal = QStringLiteral("Сервер %1 отказал в STARTTLS: %2 %3. Пароль не отправлен.")
                          .arg(m_socket->label(), QString::number(reply.code), m_socket->quote(reply.text));
    }
    // The text is complete by now because it needs the socket's label and quoting, and quit()
    // destroys the socket.
    if (!refusal.isEmpty()) {
        quit();
        throw Failure(refusal);
    }
    m_socket->startTls(host);
}

bool SmtpClient::isConnected() const
{
    return m_socket && m_socket->isHealthy();
}

void SmtpClient::send(const OutgoingLetter& letter)
{
    // Opened before MAIL FROM, so an unreadable attachment fails without touching the session.
    QFile file(letter.attachmentPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Не удалось открыть файл %1: %2.").arg(letter.attachmentPath, file.errorString()));
    transaction(
        letter.from, letter.to, [&](const Writer& write) { MimeComposer::compose(letter, file, write); });
}

void SmtpClient::sendMessage(const QString& from, const QString& to, QIODevice& message)
{
    transaction(from, to, [&](const Writer& write) {
        QByteArray chunk(kChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 got = message.read(chunk.data(), chunk.size());
            if (got < 0)
                throw Failure(QStringLiteral("Не удалось прочитать письмо: %1.").arg(message.errorString()));
            if (got == 0)
                break;
            // fromRawData() wraps the buffer without copying. That holds because write stuffs the
            // piece into its own buffer before the next read overwrites this one.
            write(QByteArray::fromRawData(chunk.constData(), got));
        }
    });
}

void SmtpClient::transaction(
    const QString& from, const QString& to, const std::function<void(const Writer&)>& body)
{
    Reply reply = command("MAIL FROM:" + envelopeAddress(from));
    if (reply.code / 100 != 2)
        refusedAfterGreeting(QStringLiteral("адрес отправителя %1").arg(from.trimmed()), reply);
    try {
        reply = command("RCPT TO:" + envelopeAddress(to));
        if (reply.code / 100 != 2)
            refusedAfterGreeting(QStringLiteral("адрес получателя %1").arg(to.trimmed()), reply);
        reply = command("DATA");
        if (reply.code != 354)
            refused(QStringLiteral("не принял письмо"), reply);
    } catch (const Failure&) {
        // Leaves the session ready for another letter when the server only refused this one.
        if (m_socket->isHealthy()) {
            try {
                command("RSET");
            } catch (const Failure&) { }
        }
        throw;
    }

    DotStuffing::Stuffer stuffer;
    QByteArray out;
    const Writer write = [&](const QByteArray& piece) {
        out.clear();
        stuffer.feed(piece.constData(), piece.size(), out);
        m_socket->write(out);
    };
    try {
        body(write);
    } catch (const Failure&) {
        // A letter cut short must not be ended with its dot: dropping the line makes the server
        // throw it away.
        m_socket->abort();
        throw;
    }
    out.clear();
    stuffer.finish(out);
    m_socket->write(out);
    m_socket->finishWriting();
    reply = readReply();
    if (reply.code / 100 != 2)
        refused(QStringLiteral("не принял письмо"), reply);
}

// Without a socket there is nothing to do, so repeated calls are harmless. QUIT is sent only over
// a healthy line; the socket is dropped in either case.
void SmtpClient::quit()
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
