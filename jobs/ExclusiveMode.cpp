#include "jobs/ExclusiveMode.h"

#include "jobs/OneSFiles.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/KillMount.h"
#include "platform/ProcessRunner.h"
#include "platform/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// A service command that never returns must not hold the load for ever.
constexpr int kCommandLimitMinutes = 10;
constexpr int kPauseStepMs = 1000;
// What the users the SQL server's stop ends get to go by themselves before the others are ended.
constexpr int kSqlSettleMs = 3000;
constexpr int kSqlSettleStepMs = 100;

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

bool closing()
{
    return QThread::currentThread()->isInterruptionRequested() || QCoreApplication::closingDown();
}

// Whether anyone the eviction would end still holds a file of the base.
bool anyUser(const QString& folder)
{
    const QList<KillMount::Holder> holders = KillMount::findFileHolders(folder);
    return std::any_of(holders.cbegin(), holders.cend(),
        [](const KillMount::Holder& holder) { return holder.spared == KillMount::Spared::No; });
}

QString sparedLine(const KillMount::Holder& holder)
{
    const QString why = holder.spared == KillMount::Spared::WineServer
        ? QStringLiteral("это сервер Wine, с ним завершились бы все программы Windows его префикса")
        : QStringLiteral("его запустил Меридекс, он завершится сам или по своему лимиту времени");
    return QStringLiteral("Не завершаем процесс %1 (%2), открыт файл %3: ")
               .arg(QString::number(holder.pid), holder.name, quoted(holder.file))
        + why + u'.';
}

bool isConfiguration(const QString& name)
{
    // Embedded files travel beside the exchange data: a peer's notes.md is no configuration, and
    // evicting the users for it would be wrong.
    QString path = name;
    path.replace(u'\\', u'/');
    return path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)
        && !path.startsWith(QLatin1String("Inj/"));
}

} // namespace

ExclusiveMode::ExclusiveMode(Settings settings, StepLog log)
    : m_settings(std::move(settings))
    , m_log(std::move(log))
{ }

QString ExclusiveMode::file(const QString& relative) const
{
    return QDir(m_settings.baseFolder).filePath(relative);
}

ExclusiveMode::Result ExclusiveMode::findMdFile(const QString& archivePath) const
{
    if (!m_settings.recMono || archivePath.isEmpty() || !QFileInfo(archivePath).isFile())
        return Result::Shared;
    const QStringList names = ZipArchive::entryNames(archivePath);
    if (std::none_of(names.cbegin(), names.cend(), isConfiguration))
        return Result::Shared;
    m_log.line(QStringLiteral("Найден MD-файл!"), false);
    // Nobody in the base: nobody to warn, and 1C gets the exclusive access it needs for a configuration.
    if (!OneSFiles::inUse(m_settings.baseFolder))
        return Result::Exclusive;

    const QString stop = file(QStringLiteral("MeridexStop"));
    m_log.detail(QStringLiteral("Создаем стоп-файл ") + quoted(stop));
    QFile stopFile(stop);
    if (!stopFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw Failure(QStringLiteral("Ошибка! Не удается создать стоп-файл ") + quoted(stop)
            + QStringLiteral(": ") + stopFile.errorString());
    }
    stopFile.close();

    m_log.line(pauseLine(m_settings.waitSeconds), false);
    if (!pause()) {
        // No exclusive load follows: users must not stay locked out until the next exchange.
        QFile::remove(stop);
        m_log.line(QStringLiteral("Пауза прервана: программа закрывается."), false);
        return Result::Interrupted;
    }
    if (OneSFiles::inUse(m_settings.baseFolder) && m_settings.recHardFreeUsers)
        evictUsers();
    return Result::Exclusive;
}

bool ExclusiveMode::pause() const
{
    Clock& clock = Clock::instance();
    for (qint64 left = qint64(m_settings.waitSeconds) * 1000; left > 0; left -= kPauseStepMs) {
        if (closing())
            return false;
        clock.sleep(int(std::min<qint64>(left, kPauseStepMs)));
    }
    return !closing();
}

void ExclusiveMode::evictUsers() const
{
    if (OneSFiles::kind(m_settings.baseFolder) == OneSFiles::Kind::Sql) {
        m_log.line(QStringLiteral("Перезапускаем MS SQL сервер..."), false);
        runCommand(m_settings.sqlStopCommand);
        runCommand(m_settings.sqlStartCommand);
        // The stop command may return before the processes it ends have let go of their files;
        // they are not ended again.
        Clock& clock = Clock::instance();
        for (int waited = 0; waited < kSqlSettleMs && !closing() && anyUser(m_settings.baseFolder);
             waited += kSqlSettleStepMs)
            clock.sleep(kSqlSettleStepMs);
    }
    m_log.line(QStringLiteral("Закрываем все открыте дескрипторы в каталоге ИБ..."), false);
    // Network users hold their files through their Samba session process, which this finds as well.
    const KillMount::Eviction eviction = KillMount::killFileHolders(m_settings.baseFolder);
    for (const KillMount::Holder& holder : eviction.ended) {
        m_log.detail(QStringLiteral("Завершаем процесс %1 (%2), открыт файл %3")
                         .arg(QString::number(holder.pid), holder.name, quoted(holder.file)));
    }
    for (const KillMount::Holder& holder : eviction.spared)
        m_log.line(sparedLine(holder), false);
    OneSFiles::removeLocks(m_settings.baseFolder);
}

void ExclusiveMode::runCommand(const QString& command) const
{
    const QStringList parts = splitCommand(command);
    if (parts.isEmpty())
        return;
    // Whether the server stopped and started shows in the 1C run that follows.
    if (ProcessRunner::runAndWait(parts.first(), parts.mid(1), {}, kCommandLimitMinutes)
        == ProcessRunner::kNotStarted) {
        m_log.line(QStringLiteral("Ошибка! Не удается запустить команду ") + quoted(command), true);
    }
}

QStringList ExclusiveMode::splitCommand(const QString& command)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return command.split(blanks, Qt::SkipEmptyParts);
}

QString ExclusiveMode::pauseLine(int seconds)
{
    const QString length = seconds > 0 && seconds % 60 == 0
        ? QString::number(seconds / 60) + QStringLiteral(" мин")
        : QString::number(seconds) + QStringLiteral(" сек");
    return QStringLiteral("Пауза ") + length + QStringLiteral(", пусть выйдут все пользователи.");
}
