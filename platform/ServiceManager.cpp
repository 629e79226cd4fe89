/*
 * Manages the systemd unit that runs the program as a service and the link that starts it at boot.
 * The unit may be our own, in the unit folder, or a vendor's; our own takes precedence, and
 * usesVendorUnit() decides which path the other methods follow. Changes go in a fixed order: the
 * unit file, then the link, then reload(), so that systemd reads the finished state. Folders are
 * taken from the environment at each call.
 */
#include "platform/ServiceManager.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

const QString ServiceManager::Name = QStringLiteral("Meridex");
const QString ServiceManager::DisplayName = QStringLiteral("Меридекс. Служба");

namespace {

const QString kDefaultFolder = QStringLiteral("/etc/systemd/system");
const QString kVendorFolder = QStringLiteral("/usr/lib/systemd/system");

// An unreadable file gives empty text, which account() takes as no User= line and setStart()
// reports as no ExecStart.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString userName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// systemd expands specifiers (%) everywhere and takes C escapes inside quotes (systemd.syntax(7)). It
// expands variables ($) only in the arguments of a command line, never in the program's path, nor in
// Environment=, so a "$" is written as it is.
QString quote(const QString& value)
{
    // For example, a%b"c becomes "a%%b\"c" with the outer quotes included.
    QString quoted;
    for (const QChar c : value) {
        if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\') + c;
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

ServiceManager::ServiceManager(QString executablePath)
    : m_executable(std::move(executablePath))
{
    if (m_executable.isEmpty() && QCoreApplication::instance())
        m_executable = QCoreApplication::applicationFilePath();
}

QString ServiceManager::unitFolder()
{
    const QString folder = qEnvironmentVariable("MERIDEX_UNIT_DIR");
    return folder.isEmpty() ? kDefaultFolder : QDir::cleanPath(folder);
}

QString ServiceManager::unitPath() const
{
    return unitFolder() + QLatin1Char('/') + Name + QStringLiteral(".service");
}

QString ServiceManager::wantsLinkPath() const
{
    // systemd starts at boot what is linked in this folder; it matches the WantedBy line of
    // unitText().
    return unitFolder() + QStringLiteral("/multi-user.target.wants/") + Name + QStringLiteral(".service");
}

QString ServiceManager::vendorUnitPath()
{
    QString folder = qEnvironmentVariable("MERIDEX_VENDOR_UNIT_DIR");
    if (folder.isEmpty()) {
        // With the unit folder redirected and no vendor folder given, there is no vendor unit, so
        // the system's own one cannot leak into a redirected setup.
        if (unitFolder() != kDefaultFolder)
            return {};
        folder = kVendorFolder;
    }
    return QDir::cleanPath(folder) + QLatin1Char('/') + Name + QStringLiteral(".service");
}

bool ServiceManager::usesVendorUnit() const
{
    const QString vendor = vendorUnitPath();
    // Our own unit hides the vendor's, as /etc does for systemd.
    return !QFileInfo(unitPath()).isFile() && !vendor.isEmpty() && QFileInfo(vendor).isFile();
}

QString ServiceManager::activeUnitPath() const
{
    return usesVendorUnit() ? vendorUnitPath() : unitPath();
}

bool ServiceManager::isInstalled() const
{
    return QFileInfo(activeUnitPath()).isFile();
}

QString ServiceManager::quotedExec(const QString& path)
{
    return quote(path);
}

QString ServiceManager::unitText() const
{
    // KillMode=process makes systemd stop only the main process, so programs that it started run
    // on.
    QString text = QStringLiteral("[Unit]\nDescription=") + DisplayName
        + QStringLiteral(
            "\nAfter=network-online.target\nWants=network-online.target\n\n[Service]\nType=simple\n"
            "KillMode=process\nExecStart=")
        + quotedExec(m_executable) + QStringLiteral("\nEnvironment=MERIDEX_SERVICE=") + Name
        + QLatin1Char('\n');
    // The service must use the program folder of the copy that installed it; it runs from "/", so a
    // relative folder would name another one.
    if (!qEnvironmentVariable("MERIDEX_HOME").isEmpty())
        text += QStringLiteral("Environment=")
            + quote(QStringLiteral("MERIDEX_HOME=") + ProgramFolder::path()) + QLatin1Char('\n');
    text += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
    return text;
}

void ServiceManager::writeUnit(const QString& text) const
{
    // systemd refuses a program path with quotes, backslashes or control characters in it, however
    // they are escaped.
    const bool unfit = std::any_of(m_executable.cbegin(), m_executable.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"') || c == QLatin1Char('\'')
            || c == QLatin1Char('\\');
    });
    // Checked before anything is written, so an existing unit stays as it was.
    if (unfit)
        throw Failure(QStringLiteral("Путь к программе не годится для службы: %1").arg(m_executable));
    try {
        AtomicFile::replace(unitPath(), text.toUtf8(), 0644);
    } catch (const Failure& reason) {
        throw Failure(
            QStringLiteral("Не удалось записать файл службы %1: %2").arg(unitPath(), reason.text()));
    }
}

bool ServiceManager::setLink(bool on) const
{
    const QString link = wantsLinkPath();
    const QFileInfo info(link);
    // exists() follows the link and is false for a dangling one; isSymLink() catches that case.
    if (info.exists() || info.isSymLink()) {
        if (on && info.isSymLink())
            return false;
        // Reached to switch the link off, or to clear a plain file that stands where the link must
        // go.
        if (!QFile::remove(link))
            throw Failure(QStringLiteral("Не удалось изменить тип запуска службы: %1").arg(link));
    } else if (!on) {
        return false;
    }
    // The relative target starts from multi-user.target.wants, so "../" leads to the unit folder
    // above it. A vendor unit lies elsewhere and needs its full path.
    const QString target
        = usesVendorUnit() ? vendorUnitPath() : QStringLiteral("../") + Name + QStringLiteral(".service");
    if (on && (!QDir().mkpath(info.absolutePath()) || !QFile::link(target, link)))
        throw Failure(QStringLiteral("Не удалось изменить тип запуска службы: %1").arg(link));
    // true means that the link changed; callers use it to decide on reload().
    return true;
}

void ServiceManager::reload() const
{
    // A unit folder of a test or another install is not systemd's business.
    if (unitFolder() != kDefaultFolder
        || QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        return;
    QProcess systemctl;
    systemctl.start(QStringLiteral("systemctl"), { QStringLiteral("daemon-reload") });
    // Waits 15 seconds at most. The outcome is not reported, since the files are already in place
    // by now.
    if (!systemctl.waitForFinished(15000))
        systemctl.kill();
}

void ServiceManager::install(bool automatic) const
{
    if (!QDir().mkpath(unitFolder()))
        throw Failure(QStringLiteral("Не удалось создать папку служб %1.").arg(unitFolder()));
    // The unit must be written before the link: once it exists, usesVendorUnit() is false and a
    // new link points at our unit rather than the vendor's.
    writeUnit(unitText());
    setLink(automatic);
    reload();
}

void ServiceManager::uninstall() const
{
    // The vendor's file is left in place; only the link goes.
    if (usesVendorUnit()) {
        if (setLink(false))
            reload();
        return;
    }
    if (!isInstalled())
        throw Failure(QStringLiteral("Служба %1 не установлена (нет файла %2).").arg(Name, unitPath()));
    // The link goes first, so removing the unit does not leave it dangling.
    setLink(false);
    if (!QFile::remove(unitPath()))
        throw Failure(QStringLiteral("Не удалось удалить файл службы %1.").arg(unitPath()));
    reload();
}

bool ServiceManager::isAutoStart() const
{
    return isInstalled() && QFileInfo(wantsLinkPath()).isSymLink();
}

bool ServiceManager::ensure() const
{
    if (isInstalled())
        return true;
    // A failed install, for want of rights say, becomes a plain false for the caller.
    try {
        install(false);
    } catch (const Failure&) {
        return false;
    }
    return isInstalled();
}

void ServiceManager::setStart(bool automatic) const
{
    const QString exec = QStringLiteral("ExecStart=") + quotedExec(m_executable);
    if (usesVendorUnit()) {
        const QStringList vendorLines = readText(vendorUnitPath()).split(QLatin1Char('\n'));
        // A whole line must match, with the path quoted as we write it or bare:
        // ExecStart="/usr/bin/meridex" or ExecStart=/usr/bin/meridex.
        const bool runsThis
            = vendorLines.contains(exec) || vendorLines.contains(QStringLiteral("ExecStart=") + m_executable);
        if (!runsThis) {
            // The vendor unit runs another copy, so a unit of our own is installed to override it
            // for this one.
            install(automatic);
            return;
        }
        if (setLink(automatic))
            reload();
        return;
    }
    QStringList lines = readText(unitPath()).split(QLatin1Char('\n'));
    bool found = false;
    // Only ExecStart lines are replaced; other lines, such as a User= added by hand, survive.
    for (QString& line : lines) {
        if (line.trimmed().startsWith(QLatin1String("ExecStart="))) {
            line = exec;
            found = true;
        }
    }
    if (!found)
        throw Failure(QStringLiteral("В файле службы %1 нет строки ExecStart.").arg(unitPath()));
    const QString text = lines.join(QLatin1Char('\n'));
    const bool rewritten = text != readText(unitPath());
    if (rewritten)
        writeUnit(text);
    // setLink() must stand on the left: after a true "rewritten" the short circuit would skip it
    // and leave the link unchanged.
    if (setLink(automatic) || rewritten)
        reload();
}

QString ServiceManager::account() const
{
    QString user;
    // User= counts only inside [Service]. The last such line wins, and an empty one clears those
    // before it.
    bool inService = false;
    const QStringList lines = readText(activeUnitPath()).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inService = line == QLatin1String("[Service]");
        else if (inService && line.startsWith(QLatin1String("User=")))
            user = line.mid(5).trimmed();
    }
    // systemd runs a system service without User= as root.
    if (user.isEmpty())
        return QStringLiteral("root");
    bool numeric = false;
    const uint uid = user.toUInt(&numeric);
    // A numeric User=1000 is turned into the account's name so that it can be compared with
    // currentUser().
    return numeric ? userName(uid_t(uid)) : user;
}

bool ServiceManager::isServiceInstance() const
{
    // Compares accounts only: it is also true for a copy started by hand under the service's
    // account.
    return isInstalled() && account().compare(currentUser(), Qt::CaseInsensitive) == 0;
}

QString ServiceManager::currentUser()
{
    return userName(::geteuid());
}
