/*
 * Runs a private dovecot whose configuration, users, mail and log live in one temporary folder.
 * Users and the optional certificate are only stored at first; start() turns them into a
 * passwd-file, Maildirs and a configuration, then launches the process. Letters bypass the server:
 * a Python script writes them straight into a box's "new" folder, and letterCount() looks at the
 * same folders. Dovecot handles mail as nobody, so what this code puts into a box is handed to
 * that account.
 */
#include "tests/support/DovecotServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <unistd.h>

DovecotServer::DovecotServer()
    : m_dir(QDir::tempPath() + QStringLiteral("/mx-dovecot-XXXXXX"))
{
    addUser(QStringLiteral("tester"), QStringLiteral("secret"));
    // Dovecot's auth and mail processes run as other accounts and must reach the files below.
    QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

DovecotServer::~DovecotServer()
{
    // Runs before the members are destroyed, so dovecot is stopped while its folder still exists.
    m_process.stop();
}

void DovecotServer::addUser(const QString& user, const QString& password)
{
    // Adding a name twice replaces its password. Only start() reads the map.
    m_users.insert(user, password);
}

QString DovecotServer::maildirRoot() const
{
    return m_dir.filePath(QStringLiteral("mail"));
}

QString DovecotServer::maildir(const QString& user) const
{
    return maildirRoot() + QLatin1Char('/') + user;
}

bool DovecotServer::makeMaildir(const QString& user)
{
    const QString box = maildir(user);
    // mkpath() also creates the box and the mail root and accepts folders that already exist, so a
    // repeated call does no harm. The parents are handed over after the loop.
    for (const char* sub : { "cur", "new", "tmp" }) {
        if (!QDir().mkpath(box + QLatin1Char('/') + QLatin1String(sub)))
            return false;
        ServerProcess::giveToNobody(box + QLatin1Char('/') + QLatin1String(sub));
    }
    ServerProcess::giveToNobody(box);
    ServerProcess::giveToNobody(maildirRoot());
    return true;
}

void DovecotServer::useTls(const QString& certificate, const QString& key)
{
    m_certificate = certificate;
    m_key = key;
}

bool DovecotServer::start()
{
    const QString root = m_dir.path();
    for (const char* sub : { "run", "state" })
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    QFile users(root + QStringLiteral("/users"));
    if (!users.open(QIODevice::WriteOnly))
        return false;
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        // Gives lines such as "tester:{PLAIN}secret::::::". The empty fields leave uid, gid and
        // home to default_fields in the configuration. A colon in the name or password would shift
        // the fields.
        users.write(
            (it.key() + QStringLiteral(":{PLAIN}") + it.value() + QStringLiteral("::::::\n")).toUtf8());
        makeMaildir(it.key());
    }
    users.close();
    // Dovecot reads the key as another account: copies in this folder are within its reach.
    QString ssl = QStringLiteral("ssl = no\n");
    if (!m_certificate.isEmpty()) {
        const QString certificate = root + QStringLiteral("/server.pem");
        const QString key = root + QStringLiteral("/server.key");
        // QFile::copy() refuses to overwrite, so copies from an earlier start() have to go first.
        QFile::remove(certificate);
        QFile::remove(key);
        if (!QFile::copy(m_certificate, certificate) || !QFile::copy(m_key, key))
            return false;
        for (const QString& file : { certificate, key })
            QFile::setPermissions(
                file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        // The "<" makes dovecot read the value from the named file instead of taking the path as
        // the value.
        ssl = QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\n").arg(certificate, key);
    }

    // A free port can be taken by another process before dovecot binds it, so each of the five
    // attempts picks new ports and rewrites the configuration.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freePort();
        m_tlsPort = m_certificate.isEmpty() ? 0 : ServerProcess::freePort();
        const QString tlsListener = m_certificate.isEmpty() ? QString()
                                                            : QStringLiteral("  inet_listener pop3s {\n"
                                                                             "    address = 127.0.0.1\n"
                                                                             "    port = %1\n"
                                                                             "    ssl = yes\n"
                                                                             "  }\n")
                                                                  .arg(m_tlsPort);
        // The arg() calls fill the lowest remaining numbers first: %1 and %2 together, then %3,
        // then %4 and %5; %u has no digit and stays for dovecot. The ssl text ends in a newline,
        // which keeps disable_plaintext_auth on its own line. Without TLS, %5 is empty and only
        // the closing brace remains.
        const QString config = QStringLiteral(R"(protocols = pop3
listen = 127.0.0.1
base_dir = %1/run
state_dir = %1/state
instance_name = mx-%2
log_path = %1/dovecot.log
%4disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
mail_location = maildir:%1/mail/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u %1/users
}
userdb {
  driver = passwd-file
  args = username_format=%u %1/users
  default_fields = uid=nobody gid=nogroup home=%1/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = %3
  }
%5}
)")
                                   .arg(root, QFileInfo(root).fileName())
                                   .arg(port)
                                   .arg(ssl, tlsListener);
        QFile file(root + QStringLiteral("/dovecot.conf"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(config.toUtf8());
        file.close();
        // -F keeps dovecot in the foreground, so m_process holds the server itself and not a
        // parent that exits at once.
        if (m_process.startListening(QStringLiteral("/usr/sbin/dovecot"),
                { QStringLiteral("-F"), QStringLiteral("-c"), file.fileName() }, port))
            return true;
    }
    return false;
}

bool DovecotServer::addLetters(const QJsonArray& letters, const QString& user)
{
    if (!QFileInfo::exists(maildir(user)) && !makeMaildir(user))
        return false;
    QJsonArray batch;
    QStringList files;
    for (const QJsonValue& value : letters) {
        QJsonObject letter = value.toObject();
        // Maildir names begin with the time of delivery; a rising counter keeps the given order.
        const QString name
            = QStringLiteral("%1.M%2P%3.mx").arg(1700000000 + m_letters).arg(m_letters).arg(::getpid());
        // The counter belongs to the object, not to a box or call, so later batches sort after
        // earlier ones. With process id 4242 the first names are 1700000000.M0P4242.mx and
        // 1700000001.M1P4242.mx.
        ++m_letters;
        const QString file = maildir(user) + QStringLiteral("/new/") + name;
        letter.insert(QStringLiteral("file"), file);
        files.append(file);
        batch.append(letter);
    }
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
        { QDir(ServerProcess::scriptFolder()).filePath(QStringLiteral("make_letters.py")) });
    maker.write(QJsonDocument(batch).toJson(QJsonDocument::Compact));
    // Signals end of input; a script reading until then would otherwise wait until the timeout.
    maker.closeWriteChannel();
    // Failing to start, running past 30 seconds, crashing and a nonzero exit code all count as
    // failure. The names used up are not reused.
    if (!maker.waitForFinished(30000) || maker.exitStatus() != QProcess::NormalExit
        || maker.exitCode() != 0) {
        qWarning("make_letters.py: %s", maker.readAllStandardError().constData());
        return false;
    }
    for (const QString& file : files)
        ServerProcess::giveToNobody(file);
    return true;
}

int DovecotServer::letterCount(const QString& user) const
{
    // Dovecot moves letters from "new" to "cur" once it has seen them, so both are counted. A
    // missing box gives 0.
    return int(QDir(maildir(user) + QStringLiteral("/new")).entryList(QDir::Files).size()
        + QDir(maildir(user) + QStringLiteral("/cur")).entryList(QDir::Files).size());
}
