/*
 * Runs a real pure-ftpd on ::1 for FTP tests, with one virtual user kept in a temporary folder.
 * start() works in a fixed order: open the way to the home folder, write the text password file,
 * compile it into the database, then launch the server on a free port. None of these files names
 * the port, so only the launch is repeated when a port is lost.
 */
#include "tests/support/PureFtpdServer.h"

#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>

PureFtpdServer::PureFtpdServer(QString user, QString password)
    : m_user(std::move(user))
    , m_password(std::move(password))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-pureftpd-XXXXXX"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
}

PureFtpdServer::~PureFtpdServer()
{
    m_process.stop();
}

QString PureFtpdServer::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

bool PureFtpdServer::start()
{
    const QString folder = ServerProcess::unpackedPackage(QStringLiteral("pure-ftpd"));
    if (folder.isEmpty()) {
        m_error = QStringLiteral("pure-ftpd is not unpacked: run scripts/setup.sh --tests");
        return false;
    }
    // QTemporaryDir makes the folder for its owner alone; the added execute bits let nobody pass
    // through to the home folder without listing what lies beside it.
    QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    handOver(home());
    const QDir dir(m_dir.path());
    // pure-pw would hash the password with argon2, which takes seconds a login; a SHA-512 crypt
    // hash in the same file is as good for a test and checked at once.
    const QByteArray hash = ServerProcess::runTool(QStringLiteral("openssl"),
        { QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin") },
        m_password.toUtf8() + '\n', &m_error)
                                .trimmed();
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    if (hash.isEmpty() || !nobody || !nogroup)
        return false;
    QFile users(dir.filePath(QStringLiteral("users.passwd")));
    // With uid and gid 65534 the line reads ftpuser:HASH:65534:65534::HOME/./ and then only empty
    // fields, which set no limits. The "/./" after the folder is pure-ftpd's mark for locking the
    // user into it.
    const QByteArray entry = m_user.toUtf8() + ':' + hash + ':' + QByteArray::number(nobody->pw_uid) + ':'
        + QByteArray::number(nogroup->gr_gid) + "::" + QFile::encodeName(home()) + "/./::::::::::::\n";
    if (!users.open(QIODevice::WriteOnly) || users.write(entry) != entry.size()) {
        m_error = QStringLiteral("cannot write %1").arg(users.fileName());
        return false;
    }
    // pure-pw reads this file next, so the buffered entry has to be on disk by then.
    users.close();
    // The server reads the compiled users.pdb, not the text file. The test is isNull(), because a
    // successful run that prints nothing gives an empty array, and only a failed one gives a null
    // array.
    if (ServerProcess::runTool(folder + QStringLiteral("/usr/bin/pure-pw"),
            { QStringLiteral("mkdb"), dir.filePath(QStringLiteral("users.pdb")), QStringLiteral("-f"),
                users.fileName() },
            {}, &m_error)
            .isNull())
        return false;
    const QHostAddress loopback(QHostAddress::LocalHostIPv6);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freePort(loopback);
        if (m_process.startListening(folder + QStringLiteral("/usr/sbin/pure-ftpd"),
                { QStringLiteral("-S"), QStringLiteral("::1,%1").arg(port), QStringLiteral("-l"),
                    QStringLiteral("puredb:") + dir.filePath(QStringLiteral("users.pdb")),
                    QStringLiteral("-E"), QStringLiteral("-H"), QStringLiteral("-A"), QStringLiteral("-g"),
                    dir.filePath(QStringLiteral("pure-ftpd.pid")) },
                port, loopback))
            return true;
    }
    // The reason for the last failed launch is in m_process; errorText() shows it as long as
    // m_error is empty.
    return false;
}
