#include "tests/support/VsftpdServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The system user of Debian's vsftpd package; the virtual user works as it.
const char* const kGuest = "ftp";

bool write(const QString& path, const QByteArray& content, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

VsftpdServer::VsftpdServer(Options options, QString user, QString password)
    : m_options(std::move(options))
    , m_user(std::move(user))
    , m_password(std::move(password))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-vsftpd-XXXXXX"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
    if (m_options.certificate.certificate.isEmpty())
        m_options.certificate = TestCertificates::instance().server();
    // PAM looks its services up in lower case.
    m_service = QStringLiteral("meridex-test-") + QFileInfo(m_dir.path()).fileName().toLower();
}

VsftpdServer::~VsftpdServer()
{
    m_process.stop();
    QFile::remove(QStringLiteral("/etc/pam.d/") + m_service);
}

QString VsftpdServer::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

void VsftpdServer::handOver(const QString& path) const
{
    const passwd* guest = getpwnam(kGuest);
    if (guest && ::chown(QFile::encodeName(path).constData(), guest->pw_uid, guest->pw_gid) != 0)
        qWarning("cannot give %s to %s", qPrintable(path), kGuest);
}

QStringList VsftpdServer::log() const
{
    return ServerProcess::readLines(m_dir.filePath(QStringLiteral("vsftpd.log")));
}

QStringList VsftpdServer::commands() const
{
    static const QRegularExpression command(QStringLiteral("FTP command: Client \"[^\"]*\", \"(.*)\"$"));
    QStringList lines;
    for (const QString& line : log()) {
        const QRegularExpressionMatch match = command.match(line);
        if (match.hasMatch())
            lines.append(match.captured(1));
    }
    return lines;
}

bool VsftpdServer::writeFiles(quint16 port)
{
    const QDir dir(m_dir.path());
    // pam_userdb reads a Berkeley DB hash of user and password; Perl's DB_File writes one.
    if (ServerProcess::runTool(QStringLiteral("perl"),
            { QStringLiteral("-MDB_File"), QStringLiteral("-MFcntl"), QStringLiteral("-e"),
                QStringLiteral("tie my %h, 'DB_File', $ARGV[0], O_RDWR|O_CREAT, 0600, $DB_HASH or die $!; "
                               "local $/; $h{$ARGV[1]} = <STDIN>; untie %h"),
                dir.filePath(QStringLiteral("users.db")), m_user },
            m_password.toUtf8(), &m_error)
            .isNull())
        return false;
    // No session type would fall back to the system's, whose pam_systemd waits for a bus.
    const QByteArray pam = "auth required pam_userdb.so db="
        + QFile::encodeName(dir.filePath(QStringLiteral("users"))) + "\naccount required pam_userdb.so db="
        + QFile::encodeName(dir.filePath(QStringLiteral("users"))) + "\nsession required pam_permit.so\n";
    if (!write(QStringLiteral("/etc/pam.d/") + m_service, pam, &m_error))
        return false;

    QStringList config {
        QStringLiteral("listen=YES"),
        QStringLiteral("listen_address=127.0.0.1"),
        QStringLiteral("listen_port=%1").arg(port),
        QStringLiteral("background=NO"),
        QStringLiteral("seccomp_sandbox=NO"),
        QStringLiteral("anonymous_enable=NO"),
        QStringLiteral("local_enable=YES"),
        QStringLiteral("write_enable=YES"),
        QStringLiteral("local_umask=022"),
        QStringLiteral("guest_enable=YES"),
        QStringLiteral("guest_username=%1").arg(QLatin1String(kGuest)),
        QStringLiteral("virtual_use_local_privs=YES"),
        QStringLiteral("local_root=%1").arg(home()),
        QStringLiteral("chroot_local_user=YES"),
        QStringLiteral("allow_writeable_chroot=YES"),
        QStringLiteral("secure_chroot_dir=%1").arg(dir.filePath(QStringLiteral("empty"))),
        QStringLiteral("pam_service_name=%1").arg(m_service),
        QStringLiteral("utf8_filesystem=YES"),
        QStringLiteral("delay_failed_login=0"),
        QStringLiteral("log_ftp_protocol=YES"),
        QStringLiteral("xferlog_enable=YES"),
        QStringLiteral("xferlog_std_format=NO"),
        QStringLiteral("vsftpd_log_file=%1").arg(dir.filePath(QStringLiteral("vsftpd.log"))),
    };
    if (m_options.passiveOnly)
        config << QStringLiteral("port_enable=NO");
    if (m_options.tls != Tls::None) {
        config << QStringLiteral("ssl_enable=YES") << QStringLiteral("debug_ssl=YES")
               << QStringLiteral("rsa_cert_file=%1").arg(m_options.certificate.certificate)
               << QStringLiteral("rsa_private_key_file=%1").arg(m_options.certificate.key)
               << QStringLiteral("force_local_logins_ssl=YES") << QStringLiteral("force_local_data_ssl=YES");
        if (m_options.tls == Tls::Implicit)
            config << QStringLiteral("implicit_ssl=YES");
    }
    return write(dir.filePath(QStringLiteral("vsftpd.conf")), config.join(QLatin1Char('\n')).toUtf8() + '\n',
        &m_error);
}

bool VsftpdServer::start()
{
    if (!getpwnam(kGuest)) {
        m_error = QStringLiteral("no system user %1: install vsftpd (scripts/setup.sh --tests)")
                      .arg(QLatin1String(kGuest));
        return false;
    }
    // The folders above the home are passed through as the guest user.
    QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    handOver(home());
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freePort();
        if (!writeFiles(port))
            return false;
        if (m_process.startListening(QStringLiteral("/usr/sbin/vsftpd"),
                { m_dir.filePath(QStringLiteral("vsftpd.conf")) }, port,
                QHostAddress(QHostAddress::LocalHost), m_options.tls != Tls::Implicit))
            return true;
    }
    return false;
}
