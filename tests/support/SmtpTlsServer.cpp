/*
 * Turns the options into a command line for smtp_server.py and reads back the log that the script
 * is told to write. The log lies in a temporary folder owned by the object, so events() has to be
 * called while the object lives. The process is declared after the folder and thus destroyed
 * first, which stops the server before its log is removed.
 */
#include "tests/support/SmtpTlsServer.h"

#include "tests/support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

SmtpTlsServer::SmtpTlsServer(Options options)
    : m_options(std::move(options))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-smtp-XXXXXX"))
{ }

SmtpTlsServer::Options SmtpTlsServer::secureOptions(const QString& maildirRoot)
{
    const auto pair = TestCertificates::instance().server();
    Options options;
    options.certificate = pair.certificate;
    options.key = pair.key;
    options.user = QStringLiteral("sender");
    options.password = QStringLiteral("mailpw");
    options.maildirRoot = maildirRoot;
    return options;
}

bool SmtpTlsServer::start()
{
    QStringList arguments { QStringLiteral("--log"), m_dir.filePath(QStringLiteral("events.jsonl")) };
    // The key counts only along with a certificate, and likewise the password below only with a
    // user.
    if (!m_options.certificate.isEmpty())
        arguments << QStringLiteral("--cert") << m_options.certificate << QStringLiteral("--key")
                  << m_options.key;
    if (!m_options.user.isEmpty())
        arguments << QStringLiteral("--user") << m_options.user << QStringLiteral("--password")
                  << m_options.password;
    if (!m_options.maildirRoot.isEmpty())
        arguments << QStringLiteral("--maildir-root") << m_options.maildirRoot;
    if (m_options.refuseEhlo)
        arguments << QStringLiteral("--refuse-ehlo");
    // The switch is the reverse of the option: the default, true, adds nothing.
    if (!m_options.describeLetters)
        arguments << QStringLiteral("--no-parse");
    if (m_options.startTls)
        arguments << QStringLiteral("--starttls");
    return m_process.startScript(QStringLiteral("smtp_server.py"), arguments);
}

QList<QJsonObject> SmtpTlsServer::events() const
{
    QList<QJsonObject> events;
    QFile file(m_dir.filePath(QStringLiteral("events.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return events;
    // One JSON object per line, in file order. A line that does not parse gives an empty object,
    // so it still counts in the list.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}
