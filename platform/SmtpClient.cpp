#include "platform/SmtpClient.h"

#include "platform/Failure.h"
#include "platform/LineSocket.h"
#include "platform/MimeComposer.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>

namespace {

constexpr int kMaxReplyLines = 1000;
constexpr qint64 kChunk = 1024 * 1024;

QByteArray helloName()
{
    const QByteArray name = QUrl::toAce(QHostInfo::localHostName());
    return name.isEmpty() ? QByteArray("localhost") : name;
}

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

SmtpClient::Reply SmtpClient::readReply()
{
    Reply reply;
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        const QByteArray line = m_socket->readLine();
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        if (!ok || code < 200 || code > 599 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')
            || (reply.code != 0 && code != reply.code))
            m_socket->failGarbage(line);
        reply.code = code;
        if (!reply.text.isEmpty())
            reply.text += ' ';
        reply.text += line.mid(4).trimmed();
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
    m_socket->connectToHost(settings.host, settings.port, settings.tls);
    const Reply greeting = readReply();
    if (greeting.code != 220)
        refused(QStringLiteral("отказал в подключении"), greeting);

    Reply hello = command("EHLO " + helloName());
    if (hello.code / 100 != 2 && hello.code != 421) {
        m_usedHelo = true;
        hello = command("HELO " + helloName());
    }
    if (hello.code / 100 != 2)
        refused(QStringLiteral("отклонил приветствие"), hello);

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

bool SmtpClient::isConnected() const
{
    return m_socket && m_socket->isHealthy();
}

void SmtpClient::send(const OutgoingLetter& letter)
{
    const QString folder = m_temporaryFolder.isEmpty() ? QDir::tempPath() : m_temporaryFolder;
    QTemporaryDir dir(folder + QStringLiteral("/meridex-send-XXXXXX"));
    if (!dir.isValid())
        throw Failure(
            QStringLiteral("Не удалось создать временную папку в %1: %2.").arg(folder, dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("letter.eml"));
    MimeComposer::write(letter, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Не удалось открыть файл %1: %2.").arg(path, file.errorString()));
    sendMessage(letter.from, letter.to, file);
}

void SmtpClient::sendMessage(const QString& from, const QString& to, QIODevice& message)
{
    Reply reply = command("MAIL FROM:" + envelopeAddress(from));
    if (reply.code / 100 != 2)
        refused(QStringLiteral("не принял адрес отправителя %1").arg(from.trimmed()), reply);
    try {
        reply = command("RCPT TO:" + envelopeAddress(to));
        if (reply.code / 100 != 2)
            refused(QStringLiteral("не принял адрес получателя %1").arg(to.trimmed()), reply);
        reply = command("DATA");
        if (reply.code != 354)
            refused(QStringLiteral("не принял письмо"), reply);
        sendBody(message);
        reply = readReply();
        if (reply.code / 100 != 2)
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
}

void SmtpClient::sendBody(QIODevice& message)
{
    QByteArray in(kChunk, Qt::Uninitialized);
    QByteArray out;
    out.reserve(kChunk + kChunk / 64);
    bool atLineStart = true;
    char last = '\n';
    for (;;) {
        const qint64 got = message.read(in.data(), in.size());
        if (got < 0)
            throw Failure(QStringLiteral("Не удалось прочитать письмо: %1.").arg(message.errorString()));
        if (got == 0)
            break;
        out.clear();
        const char* p = in.constData();
        qint64 pos = 0;
        if (atLineStart && p[0] == '.')
            out += '.';
        while (pos < got) {
            const void* hit = memmem(p + pos, size_t(got - pos), "\n.", 2);
            const qint64 end = hit ? static_cast<const char*>(hit) - p + 1 : got;
            out.append(p + pos, end - pos);
            if (hit)
                out += '.';
            pos = end;
        }
        last = p[got - 1];
        atLineStart = last == '\n';
        m_socket->write(out);
    }
    m_socket->write(last == '\n' ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n"));
    m_socket->finishWriting();
}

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
