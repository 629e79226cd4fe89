/*
 * Runs one user session: checks the folder, the login and the stop file, registers the process in
 * the list of users, then waits in a loop until a signal or the stop file ends it. enter() and
 * leave() are a pair around that loop, and both go through updateLinks(), which changes the shared
 * list under a lock file. The signal handler only sets a flag, so the cleanup runs in normal code.
 */
#include "tools/onec-sim/UserSession.h"

#include "tools/onec-sim/BaseFolder.h"
#include "tools/onec-sim/SimSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// A signal handler may write this type portably, and volatile makes the loop in exec() read it
// anew each time.
volatile std::sig_atomic_t g_stopRequested = 0;

void onSignal(int)
{
    g_stopRequested = 1;
}

void tell(std::FILE* stream, const QString& text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does but
    // belongs to another user. The test for a positive number comes first because kill() takes 0
    // and negative numbers as process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

UserSession::UserSession(const SimCommandLine& line)
    : m_line(line)
{ }

int UserSession::exec()
{
    const QString folder = m_line.baseFolder;
    if (!BaseFolder::isBase(folder)) {
        tell(stderr,
            QStringLiteral("Каталог \"") + folder + QStringLiteral("\" не является информационной базой"));
        return 1;
    }
    const SimSettings settings = SimSettings::read(folder);
    if (!settings.accepts(m_line.user, m_line.password)) {
        tell(stderr, QStringLiteral("Неверное имя пользователя или пароль"));
        return 1;
    }
    if (QFileInfo::exists(BaseFolder::stopFile(folder))) {
        tell(stderr, QStringLiteral("Обновление еще не законченно"));
        return 3;
    }
    // The handlers go in before enter(), so a signal that arrives while the files are being opened
    // still leads through leave().
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    if (!enter()) {
        tell(stderr, QStringLiteral("Не удается открыть информационную базу"));
        // enter() may have failed halfway, with our line already in the list, so its steps are
        // undone here too.
        leave();
        return 1;
    }
    tell(stdout, QStringLiteral("Сеанс пользователя начат"));

    const bool stubborn = settings.knobOn(QStringLiteral("User"), QStringLiteral("Stubborn"));
    const auto poll = qint64(m_line.pollSeconds * 1000);
    const auto close = qint64(m_line.closeSeconds * 1000);
    QElapsedTimer sincePoll;
    sincePoll.start();
    QElapsedTimer sinceWarning;
    bool warned = false;
    while (g_stopRequested == 0) {
        // The short sleep lets a signal or the end of the close interval take effect within about
        // 10 ms, while the stop file is looked for only once per poll interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (warned && !stubborn && sinceWarning.elapsed() >= close)
            break;
        if (sincePoll.elapsed() < poll)
            continue;
        sincePoll.restart();
        if (!warned && QFileInfo::exists(BaseFolder::stopFile(folder))) {
            tell(stdout,
                QStringLiteral("Через 45 секунд программа будет закрыта. Сохраните изменения!!!")
                    + (stubborn ? QStringLiteral(" (предупреждение не учтено)") : QString()));
            warned = true;
            sinceWarning.start();
        }
    }
    leave();
    tell(stdout, QStringLiteral("Сеанс пользователя завершен"));
    return 0;
}

bool UserSession::enter()
{
    const QString folder = m_line.baseFolder;
    m_marker.setFileName(BaseFolder::marker(folder));
    if (!m_marker.open(QIODevice::ReadOnly))
        return false;
    if (!QDir(folder).mkpath(QStringLiteral("SYSLOG")) || !updateLinks(true))
        return false;
    m_lock.setFileName(BaseFolder::lockFile(folder));
    return m_lock.open(QIODevice::ReadWrite);
}

void UserSession::leave()
{
    // The lock file is closed first, because updateLinks() deletes it when no other user is left.
    m_lock.close();
    updateLinks(false);
    m_marker.close();
}

bool UserSession::updateLinks(bool add)
{
    const QString folder = m_line.baseFolder;
    QLockFile guard(QDir(folder).filePath(QStringLiteral("SYSLOG/links.lock")));
    if (!guard.tryLock(10000))
        return false;
    const QString path = BaseFolder::linksFile(folder);
    const qint64 own = QCoreApplication::applicationPid();
    QByteArrayList kept;
    QFile current(path);
    if (current.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : current.readAll().split('\n')) {
            // Each line is "pid;user". A line without a number gives 0 and is dropped like that of
            // an ended process; our own is dropped here and added again below, so it does not
            // stand twice.
            const qint64 pid = line.split(';').first().trimmed().toLongLong();
            if (pid != own && processAlive(pid))
                kept.append(line.trimmed());
        }
        current.close();
    }
    if (add)
        kept.append(QByteArray::number(own) + ';' + m_line.user.toUtf8());
    if (kept.isEmpty()) {
        // The last user out frees the base.
        QFile::remove(path);
        QFile::remove(BaseFolder::lockFile(folder));
        return true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(kept.join('\n') + '\n');
    return file.commit();
}
