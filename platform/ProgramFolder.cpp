/*
 * Works out the folder where the program keeps its data. facts() collects the environment and the
 * executable's place, and choose() turns them into a path by fixed precedence. path() and
 * servicePath() share both steps and differ only in the service flag. Only the executable's folder
 * and the installed check are cached, so a changed variable takes effect on the next call.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

const QString ProgramFolder::ServiceFolder = QStringLiteral("/var/lib/meridex");

namespace {

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object the link in /proc is resolved instead; the section drops the
    // file name, so "/usr/bin/meridex" gives "/usr/bin".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

bool ProgramFolder::isInstalledCopy(const QString& executableFolder)
{
    const QString folder = QDir::cleanPath(executableFolder);
    // chopped(3) takes off "bin" but keeps the slash: "/usr/bin" becomes "/usr/", then
    // "/usr/share/meridex".
    return folder.endsWith(QLatin1String("/bin"))
        && QFileInfo(folder.chopped(3) + QStringLiteral("share/meridex")).isDir();
}

QString ProgramFolder::choose(const Facts& facts)
{
    // A relative value is resolved against the current working folder.
    if (!facts.home.isEmpty())
        return QDir::cleanPath(QDir(facts.home).absolutePath());
    if (!facts.installed)
        return QDir::cleanPath(facts.executableFolder);
    if (facts.service)
        return ServiceFolder;
    // The XDG rule: a relative XDG_DATA_HOME is to be ignored.
    const QString data = QDir::isAbsolutePath(facts.dataHome)
        ? facts.dataHome
        : QDir(facts.userHome.isEmpty() ? QDir::homePath() : facts.userHome)
              .filePath(QStringLiteral(".local/share"));
    return QDir::cleanPath(data + QStringLiteral("/meridex"));
}

ProgramFolder::Facts ProgramFolder::facts()
{
    // The copy does not move while it runs; the environment may change (tests set MERIDEX_HOME).
    static const QString folder = executableFolder();
    static const bool installed = isInstalledCopy(folder);
    Facts facts;
    facts.home = qEnvironmentVariable("MERIDEX_HOME");
    facts.executableFolder = folder;
    facts.installed = installed;
    facts.service = qEnvironmentVariable("MERIDEX_SERVICE") == QLatin1String("Meridex");
    facts.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    facts.userHome = qEnvironmentVariable("HOME");
    return facts;
}

QString ProgramFolder::path()
{
    return choose(facts());
}

QString ProgramFolder::servicePath()
{
    Facts service = facts();
    service.service = true;
    return choose(service);
}

QString ProgramFolder::file(const QString& relative)
{
    return path() + QLatin1Char('/') + relative;
}
