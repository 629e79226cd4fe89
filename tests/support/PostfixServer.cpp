/*
 * Runs a throwaway postfix in a temporary folder, so that a test can send mail to a real server
 * and read back what arrived. start() builds the queue folders, writes main.cf once and master.cf
 * for each port it tries, then leaves launching and probing the master to ServerProcess. Mail
 * accepted for example.test ends in one Maildir under the same folder, which letters() reads and
 * waitForLetters() polls. The folders are handed to other accounts, so start() needs the right to
 * change owners, in practice root.
 */
#include "tests/support/PostfixServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The services the program needs, none of them in a chroot (the folder holds no copy of the system).
const char* const kServices = R"(cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
proxymap  unix  - - n - - proxymap
showq     unix  n - n - - showq
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
virtual   unix  - n n - - virtual
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
)";

// mkpath() also creates missing parents, but only the last folder gets the owner and mode. The
// explicit chmod makes the mode exact whatever the umask is. An unknown account or a refused chown
// gives false, and start() then gives up.
bool makeFolder(const QString& path, const char* user, const char* group, mode_t mode)
{
    if (!QDir().mkpath(path))
        return false;
    const passwd* owner = getpwnam(user);
    const struct group* grp = getgrnam(group);
    if (!owner || !grp)
        return false;
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), owner->pw_uid, grp->gr_gid) == 0 && ::chmod(name.constData(), mode) == 0;
}

} // namespace

PostfixServer::PostfixServer(Options options)
    : m_options(std::move(options))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-postfix-XXXXXX"))
{
    // Postfix's daemons run as the account postfix and deliver as nobody: they must reach the folder.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
}

PostfixServer::~PostfixServer()
{
    // The daemons have to end while their queue still exists: m_dir removes the folder only after
    // this body and the members declared below it.
    m_process.stop();
}

// Creates everything the configuration in start() points to, stopping at the first folder that
// fails.
bool PostfixServer::prepareFolders()
{
    const QString queue = m_dir.filePath(QStringLiteral("queue"));
    for (const char* sub : { "active", "bounce", "corrupt", "defer", "deferred", "flush", "hold", "incoming",
             "private", "saved", "trace" }) {
        if (!makeFolder(queue + QLatin1Char('/') + QLatin1String(sub), "postfix", "root", 0700))
            return false;
    }
    // The loop above has already created the queue folder as a parent, with default rights; here
    // it gets its own owner and mode. Mode 0730 lets the group postdrop drop files into maildrop
    // without listing it, and 0710 only lets it pass through public. The mail folder belongs to
    // nobody because virtual delivery writes there under that account.
    return makeFolder(queue, "root", "root", 0755)
        && makeFolder(queue + QStringLiteral("/pid"), "root", "root", 0755)
        && makeFolder(queue + QStringLiteral("/maildrop"), "postfix", "postdrop", 0730)
        && makeFolder(queue + QStringLiteral("/public"), "postfix", "postdrop", 0710)
        && makeFolder(m_dir.filePath(QStringLiteral("data")), "postfix", "root", 0700)
        && makeFolder(m_dir.filePath(QStringLiteral("mail")), "nobody", "nogroup", 0755)
        && QDir().mkpath(m_dir.filePath(QStringLiteral("conf")));
}

bool PostfixServer::start()
{
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/postfix/sbin/master")) || !prepareFolders())
        return false;
    const QString root = m_dir.path();
    const QString main = QStringLiteral(R"(compatibility_level = 3.6
queue_directory = %1/queue
data_directory = %1/data
daemon_directory = /usr/lib/postfix/sbin
command_directory = /usr/sbin
mail_owner = postfix
setgid_group = postdrop
maillog_file = %1/maillog
maillog_file_prefixes = %1
inet_interfaces = loopback-only
inet_protocols = %2
myhostname = mx.example.test
mydomain = example.test
mydestination =
relayhost =
alias_maps =
alias_database =
local_recipient_maps =
mynetworks = 127.0.0.0/8 [::1]/128
smtpd_peername_lookup = no
smtpd_relay_restrictions = permit_mynetworks, reject_unauth_destination
smtpd_helo_required = yes
smtpd_helo_restrictions = %3
smtpd_delay_reject = %4
virtual_mailbox_domains = example.test
virtual_mailbox_base = %1/mail
virtual_mailbox_maps = static:box/
virtual_uid_maps = static:65534
virtual_gid_maps = static:65534
virtual_minimum_uid = 1
)")
                             .arg(root, m_options.ipv6 ? QStringLiteral("all") : QStringLiteral("ipv4"),
                                 m_options.heloRestrictions,
                                 m_options.delayReject ? QStringLiteral("yes") : QStringLiteral("no"));
    QFile mainFile(root + QStringLiteral("/conf/main.cf"));
    if (!mainFile.open(QIODevice::WriteOnly) || mainFile.write(main.toUtf8()) != main.toUtf8().size())
        return false;
    // mainFile lives until the function ends, so without this close the master could start while
    // the text is still in QFile's buffer.
    mainFile.close();

    // Another process can take the port between the probe and the master's bind, so a failed start
    // is tried again with a new port. Only master.cf names the port; main.cf stays as written.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freePort();
        QByteArray master = "127.0.0.1:" + QByteArray::number(port) + " inet n - n - - smtpd\n";
        // The IPv6 listener uses the same number, so port() holds for both addresses.
        if (m_options.ipv6)
            master += "[::1]:" + QByteArray::number(port) + " inet n - n - - smtpd\n";
        master += kServices;
        QFile masterFile(root + QStringLiteral("/conf/master.cf"));
        if (!masterFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || masterFile.write(master) != master.size())
            return false;
        masterFile.close();
        // A failed attempt can leave its pid file in the queue; the next master starts without it.
        QFile::remove(root + QStringLiteral("/queue/pid/master.pid"));
        // -d keeps the master a child of the test; -s lets it start without a system log.
        if (m_process.startListening(QStringLiteral("/usr/lib/postfix/sbin/master"),
                { QStringLiteral("-c"), root + QStringLiteral("/conf"), QStringLiteral("-d"),
                    QStringLiteral("-s") },
                port))
            return true;
    }
    return false;
}

// The daemons log to maillog rather than to the output of the master, so both are joined. A log
// that cannot be opened adds nothing.
QString PostfixServer::errorText() const
{
    QFile log(m_dir.filePath(QStringLiteral("maillog")));
    return m_process.errorText()
        + (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
}

QStringList PostfixServer::letters() const
{
    QStringList letters;
    const QString box = m_dir.filePath(QStringLiteral("mail/box"));
    // A finished letter is moved from tmp into new, so leaving tmp out keeps half-written letters
    // from being counted. Letters in new come before those in cur, and each folder is sorted
    // oldest first.
    for (const char* sub : { "new", "cur" }) {
        const QDir dir(box + QLatin1Char('/') + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                letters.append(QString::fromUtf8(file.readAll()));
        }
    }
    return letters;
}

bool PostfixServer::waitForLetters(int count, int timeoutMs) const
{
    // The letters are counted before the clock is looked at, so even a timeout of 0 finds mail
    // that is already there.
    const QDeadlineTimer deadline(timeoutMs);
    while (letters().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString PostfixServer::hostFqdn()
{
    QProcess hostname;
    hostname.start(QStringLiteral("hostname"), { QStringLiteral("-f") });
    if (!hostname.waitForFinished(10000) || hostname.exitCode() != 0)
        return {};
    const QString name = QString::fromLocal8Bit(hostname.readAllStandardOutput()).trimmed();
    // A name without a dot counts as none: "build1" gives an empty string, "build1.example.test"
    // is returned.
    return name.contains(QLatin1Char('.')) ? name : QString();
}
