/*
 * Sends alert letters over SMTP without holding up the caller. send() queues the work to an object
 * living in a thread of its own, where deliver() composes the letter and talks to the server. The
 * outcome is queued back to the thread of the AlertSender, which emits sent or failed there.
 * Letters share that one thread, so they go out one at a time.
 */
#include "jobs/AlertSender.h"

#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/PlainTextLetter.h"
#include "platform/SmtpClient.h"

#include <QBuffer>

namespace {

SmtpClient::Settings smtpSettings(const AlertOptions& options)
{
    SmtpClient::Settings settings;
    settings.host = options.host.trimmed();
    settings.port = quint16(options.port);
    settings.encryption = options.tls == AlertOptions::Tls ? MailEncryption::Tls
        : options.tls == AlertOptions::StartTls            ? MailEncryption::StartTls
                                                           : MailEncryption::None;
    // An empty login means a server that takes letters without one.
    settings.authenticate = !options.login.isEmpty();
    settings.user = options.login;
    settings.password = options.password;
    return settings;
}

// Servers that take a login mostly want it as the sender too.
QString senderAddress(const AlertOptions& options)
{
    // A login without "@" is no address, so the letter then goes from the recipient's address to
    // itself.
    return options.login.contains(QLatin1Char('@')) ? options.login.trimmed() : options.email.trimmed();
}

} // namespace

AlertSender::AlertSender(QObject* parent)
    : QObject(parent)
    , m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("AlertSender"));
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::LowestPriority);
}

AlertSender::~AlertSender()
{
    m_thread.quit();
    // A delivery under way uses this object, so it must end first; the worker is deleted only once
    // its thread has stopped.
    m_thread.wait();
    delete m_worker;
}

void AlertSender::send(const AlertOptions& options, const QString& subject, const QString& text)
{
    // The lambda holds copies, as the caller's arguments may be gone when it runs.
    QMetaObject::invokeMethod(
        m_worker, [this, options, subject, text] { deliver(options, subject, text); }, Qt::QueuedConnection);
}

void AlertSender::deliver(const AlertOptions& options, const QString& subject, const QString& text)
{
    const QString to = options.email.trimmed();
    // Stays empty on success; the lambda below chooses the signal by it.
    QString reason;
    try {
        // A trial letter goes out whatever the settings; an empty host would be no clear error.
        if (options.host.trimmed().isEmpty())
            throw Failure(QStringLiteral("Не указан SMTP-сервер для оповещений."));
        PlainTextLetter letter { senderAddress(options), to, subject, Clock::instance().now(), text };
        QByteArray bytes = letter.compose();
        QBuffer message(&bytes);
        message.open(QIODevice::ReadOnly);
        SmtpClient client;
        client.connectToHost(smtpSettings(options));
        client.sendMessage(letter.from, to, message);
        client.quit();
    } catch (const Failure& failure) {
        reason = failure.text();
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, to, reason] {
            if (reason.isEmpty())
                Q_EMIT sent(to);
            else
                Q_EMIT failed(to, reason);
        },
        Qt::QueuedConnection);
}
