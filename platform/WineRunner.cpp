#include "platform/WineRunner.h"

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/PrivateDisplay.h"
#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <locale.h>

namespace {

const QString kLauncher = QStringLiteral("meridex-launch.exe");
const QString kLocale = QStringLiteral("ru_RU.UTF-8");

QMutex& launcherMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& launcherFolder()
{
    static QString folder;
    return folder;
}

bool russianLocaleInstalled()
{
    const locale_t russian = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", locale_t(nullptr));
    if (russian == locale_t(nullptr))
        return false;
    ::freelocale(russian);
    return true;
}

} // namespace

WineRunner::WineRunner(const WinePrefix& prefix, const QString& wineCommand)
    : m_prefix(prefix)
    , m_wineCommand(wineCommand.trimmed().isEmpty() ? QStringLiteral("wine") : wineCommand.trimmed())
{ }

QString WineRunner::launcherPath()
{
    QStringList folders;
    {
        const QMutexLocker lock(&launcherMutex());
        if (!launcherFolder().isEmpty())
            folders.append(launcherFolder());
    }
    // Beside the program as it is built; an installed copy keeps it with its private programs.
    if (QCoreApplication::instance()) {
        folders.append(QCoreApplication::applicationDirPath());
        folders.append(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/meridex"));
    }
    folders.append(QStringLiteral("/usr/lib/meridex"));
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + kLauncher;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

void WineRunner::setLauncherFolder(const QString& folder)
{
    const QMutexLocker lock(&launcherMutex());
    launcherFolder() = folder;
}

QProcessEnvironment WineRunner::environment(bool forTools) const
{
    // Without the Russian locale Wine gives Windows programs another ANSI code page, and every
    // Cyrillic letter of a path or a text turns into "?".
    if (!russianLocaleInstalled())
        throw Failure(
            QStringLiteral("В системе нет локали ru_RU.UTF-8, без нее 1С под Wine не поймет русские "
                           "пути и тексты. Создайте ее (locale-gen) и повторите."));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), m_prefix.folder());
    environment.insert(QStringLiteral("LC_ALL"), kLocale);
    if (!environment.contains(QStringLiteral("WINEDEBUG")))
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // A prefix built by our tools skips the offer to download Mono and Gecko, a dialog nobody
    // would answer; 1C needs neither.
    if (forTools && !environment.contains(QStringLiteral("WINEDLLOVERRIDES")))
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    PrivateDisplay::apply(environment);
    return environment;
}

QString WineRunner::wineFailure(int exitCode) const
{
    if (exitCode == ProcessRunner::kNotStarted)
        return QStringLiteral("Не удается запустить Wine (\"%1\"). Проверьте, что установлены пакеты wine и "
                              "wine32, и настройку «Команда Wine».")
            .arg(m_wineCommand);
    return QStringLiteral(
        "Wine не смог подготовить префикс \"%1\" (код %2). Проверьте, что установлены пакеты "
        "wine и wine32.")
        .arg(m_prefix.folder())
        .arg(exitCode);
}

void WineRunner::prepare() const
{
    if (m_prepared)
        return;
    const QString launcher = launcherPath();
    if (launcher.isEmpty())
        throw Failure(QStringLiteral("Не найдена программа запуска 1С под Wine %1 (рядом с meridex или в "
                                     "/usr/lib/meridex).")
                          .arg(kLauncher));
    // The launcher with nothing to start: whatever Wine must do to the prefix first happens here.
    const QByteArray stamp = updateStamp();
    ProcessRunner::Options options;
    options.environment = environment(true);
    options.input = QByteArrayLiteral("\n");
    int exitCode = ProcessRunner::runAndWait(m_wineCommand, { launcher }, {}, kPrepareMinutes, options);
    // Having built or updated the prefix, Wine goes on in the background (fonts, menus) for a while,
    // which the first program would otherwise pay for out of its own time limit. Nobody else uses a
    // prefix so new, so waiting for its wineserver to end waits for that work alone.
    if (exitCode == 0 && updateStamp() != stamp) {
        options.input.clear();
        exitCode
            = ProcessRunner::runAndWait(wineServer(), { QStringLiteral("-w") }, {}, kPrepareMinutes, options);
    }
    if (exitCode == ProcessRunner::kTimedOut)
        throw Failure(QStringLiteral("Wine не подготовил префикс \"%1\" за %2 минут.")
                          .arg(m_prefix.folder())
                          .arg(kPrepareMinutes));
    if (exitCode != 0)
        throw Failure(wineFailure(exitCode));
    m_prepared = true;
}

QByteArray WineRunner::updateStamp() const
{
    QFile file(m_prefix.folder() + QStringLiteral("/.update-timestamp"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString WineRunner::wineServer() const
{
    // The server of the same Wine: beside a Wine given by its path, else the one on PATH.
    const QFileInfo wine(m_wineCommand);
    const QString beside = wine.path() + QStringLiteral("/wineserver");
    if (m_wineCommand.contains(QLatin1Char('/')) && QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral("wineserver");
}

int WineRunner::runCommandLine(const QString& commandLine, int limitMinutes) const
{
    const QString launcher = launcherPath();
    if (launcher.isEmpty())
        throw Failure(QStringLiteral("Не найдена программа запуска 1С под Wine %1 (рядом с meridex или в "
                                     "/usr/lib/meridex).")
                          .arg(kLauncher));
    ProcessRunner::Options options;
    options.environment = environment(false);
    options.ownProcessGroup = true;
    options.input = CodePage::encode(commandLine) + '\n';
    const int exitCode = ProcessRunner::runAndWait(m_wineCommand, { launcher }, {}, limitMinutes, options);
    if (exitCode == ProcessRunner::kNotStarted)
        throw Failure(wineFailure(exitCode));
    if (exitCode == kLauncherFailed)
        throw Failure(
            QStringLiteral("Wine не смог запустить программу: проверьте путь к ней и что это 32-битная "
                           "программа Windows."));
    return exitCode;
}

int WineRunner::runTool(const QStringList& arguments) const
{
    ProcessRunner::Options options;
    options.environment = environment(true);
    return ProcessRunner::runAndWait(m_wineCommand, arguments, {}, kToolMinutes, options);
}
