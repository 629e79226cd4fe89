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
const QString kUnitFile = QStringLiteral("Meridex.service");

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

// What systemctl said; ran is false when there is none to run or it did not end.
struct SystemctlRun
{
    bool ran = false;
    int exitCode = -1;
    QString output;
};

SystemctlRun runSystemctl(const QStringList& arguments)
{
    SystemctlRun run;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty())
        return run;
    QProcess systemctl;
    systemctl.setProcessChannelMode(QProcess::MergedChannels);
    systemctl.start(program, arguments);
    // A start waits for the program to be up; a minute is far beyond what it takes.
    if (!systemctl.waitForFinished(60000)) {
        systemctl.kill();
        systemctl.waitForFinished();
        run.output = QStringLiteral("systemctl не ответил за минуту");
        return run;
    }
    run.output = QString::fromLocal8Bit(systemctl.readAll()).trimmed();
    run.ran = systemctl.exitStatus() == QProcess::NormalExit;
    if (!run.ran && run.output.isEmpty())
        run.output = QStringLiteral("systemctl завершился аварийно");
    run.exitCode = systemctl.exitCode();
    return run;
}

void tell(const ServiceManager::Report& report, const QString& text)
{
    if (report)
        report(text);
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
    return unitFolder() + QLatin1Char('/') + kUnitFile;
}

QString ServiceManager::wantsLinkPath() const
{
    return unitFolder() + QStringLiteral("/multi-user.target.wants/") + kUnitFile;
}

QString ServiceManager::vendorUnitPath()
{
    QString folder = qEnvironmentVariable("MERIDEX_VENDOR_UNIT_DIR");
    if (folder.isEmpty()) {
        if (unitFolder() != kDefaultFolder)
            return {};
        folder = kVendorFolder;
    }
    return QDir::cleanPath(folder) + QLatin1Char('/') + kUnitFile;
}

bool ServiceManager::usesVendorUnit() const
{
    const QString vendor = vendorUnitPath();
    // Our own unit hides the vendor's, as /etc does for systemd.
    return !QFileInfo(unitPath()).isFile() && !vendor.isEmpty() && QFileInfo(vendor).isFile();
}

bool ServiceManager::vendorRunsThis() const
{
    const QStringList lines = readText(vendorUnitPath()).split(QLatin1Char('\n'));
    return lines.contains(QStringLiteral("ExecStart=") + quotedExec(m_executable))
        || lines.contains(QStringLiteral("ExecStart=") + m_executable);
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
    if (info.exists() || info.isSymLink()) {
        if (on && info.isSymLink())
            return false;
        if (!QFile::remove(link))
            throw Failure(QStringLiteral("Не удалось изменить тип запуска службы: %1").arg(link));
    } else if (!on) {
        return false;
    }
    if (on && (!QDir().mkpath(info.absolutePath()) || !QFile::link(QStringLiteral("../") + kUnitFile, link)))
        throw Failure(QStringLiteral("Не удалось изменить тип запуска службы: %1").arg(link));
    return true;
}

void ServiceManager::reload() const
{
    // A unit folder of a test or another install is not systemd's business.
    if (unitFolder() != kDefaultFolder)
        return;
    runSystemctl({ QStringLiteral("daemon-reload") });
}

void ServiceManager::systemctl(const QString& command, const QString& step) const
{
    const SystemctlRun run = runSystemctl({ command, kUnitFile });
    if (run.ran && run.exitCode == 0)
        return;
    if (!run.ran && run.output.isEmpty())
        throw Failure(QStringLiteral("Не удалось %1 службу \"%2\": не найдена программа systemctl, а службой "
                                     "пакета (%3) управляет systemd.")
                          .arg(step, DisplayName, vendorUnitPath()));
    throw Failure(QStringLiteral("Не удалось %1 службу \"%2\" (systemctl %3 %4): %5")
                      .arg(step, DisplayName, command, kUnitFile,
                          run.output.isEmpty() ? QStringLiteral("код %1").arg(run.exitCode) : run.output));
}

bool ServiceManager::isActive() const
{
    const SystemctlRun run
        = runSystemctl({ QStringLiteral("--quiet"), QStringLiteral("is-active"), kUnitFile });
    return run.ran && run.exitCode == 0;
}

void ServiceManager::writeOwnUnit(bool automatic) const
{
    if (!QDir().mkpath(unitFolder()))
        throw Failure(QStringLiteral("Не удалось создать папку служб %1.").arg(unitFolder()));
    writeUnit(unitText());
    setLink(automatic);
    reload();
}

void ServiceManager::install(const Report& report) const
{
    // A unit of ours in /etc would shadow the package's, which knows its state folder and manual page.
    if (usesVendorUnit() && vendorRunsThis()) {
        systemctl(QStringLiteral("enable"), QStringLiteral("включить"));
        tell(report, QStringLiteral("Служба \"%1\" включена: %2").arg(DisplayName, vendorUnitPath()));
        systemctl(QStringLiteral("start"), QStringLiteral("запустить"));
        tell(report, QStringLiteral("Служба \"%1\" запущена.").arg(DisplayName));
        return;
    }
    writeOwnUnit(true);
    tell(report, QStringLiteral("Служба \"%1\" установлена: %2").arg(DisplayName, unitPath()));
}

void ServiceManager::uninstall(const Report& report) const
{
    if (usesVendorUnit()) {
        if (isActive()) {
            systemctl(QStringLiteral("stop"), QStringLiteral("остановить"));
            tell(report, QStringLiteral("Служба \"%1\" остановлена.").arg(DisplayName));
        }
        systemctl(QStringLiteral("disable"), QStringLiteral("отключить"));
        tell(report,
            QStringLiteral("Служба \"%1\" отключена; ее файл %2 остается в пакете.")
                .arg(DisplayName, vendorUnitPath()));
        return;
    }
    if (!isInstalled())
        throw Failure(QStringLiteral("Служба %1 не установлена (нет файла %2).").arg(Name, unitPath()));
    setLink(false);
    if (!QFile::remove(unitPath()))
        throw Failure(QStringLiteral("Не удалось удалить файл службы %1.").arg(unitPath()));
    reload();
    tell(report, QStringLiteral("Служба \"%1\" удалена.").arg(DisplayName));
}

bool ServiceManager::isAutoStart() const
{
    if (QFileInfo(unitPath()).isFile())
        return QFileInfo(wantsLinkPath()).isSymLink();
    if (!usesVendorUnit())
        return false;
    // systemd knows best where the package's unit is enabled; without it, by the link it would make.
    const SystemctlRun run = runSystemctl({ QStringLiteral("is-enabled"), kUnitFile });
    if (!run.ran)
        return QFileInfo(wantsLinkPath()).isSymLink();
    return run.output.startsWith(QLatin1String("enabled"));
}

void ServiceManager::setStart(bool automatic) const
{
    if (QFileInfo(unitPath()).isFile()) {
        updateOwnUnit(automatic);
        return;
    }
    if (!usesVendorUnit()) {
        if (automatic)
            writeOwnUnit(true);
        return;
    }
    const bool enabled = isAutoStart();
    if (enabled == automatic)
        return;
    if (!automatic)
        systemctl(QStringLiteral("disable"), QStringLiteral("отключить"));
    else if (vendorRunsThis())
        systemctl(QStringLiteral("enable"), QStringLiteral("включить"));
    else
        writeOwnUnit(true);
}

void ServiceManager::updateOwnUnit(bool automatic) const
{
    const QString exec = QStringLiteral("ExecStart=") + quotedExec(m_executable);
    QStringList lines = readText(unitPath()).split(QLatin1Char('\n'));
    bool found = false;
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
