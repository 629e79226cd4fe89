#include "platform/RuntimeFolder.h"

#include "platform/UserOnly.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Verdict
{
    Ours,
    Missing, ///< could not be made (no such parent, no rights): try the next place
    Refused,
};

Verdict check(const QString& path, QString* problem)
{
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    ::mkdir(native.constData(), 0700);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0)
        return Verdict::Missing;
    const QString shown = QDir::toNativeSeparators(path);
    if (!S_ISDIR(info.st_mode)) {
        *problem = QStringLiteral(
            "Папка для блокировки экземпляра программы %1 не может быть использована: "
            "на её месте находится файл или ссылка. Удалите его и запустите программу снова.")
                       .arg(shown);
        return Verdict::Refused;
    }
    if (info.st_uid != ::geteuid()) {
        *problem = QStringLiteral("Папка для блокировки экземпляра программы %1 принадлежит другому "
                                  "пользователю (%2). Удалите её и запустите программу снова.")
                       .arg(shown, UserOnly::userName(info.st_uid));
        return Verdict::Refused;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        *problem = QStringLiteral("Не удалось закрыть доступ других пользователей к папке %1.").arg(shown);
        return Verdict::Refused;
    }
    return Verdict::Ours;
}

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // A service started without HOME still has the home folder of its account.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? QString::fromLocal8Bit(entry->pw_dir) : QString();
}

} // namespace

RuntimeFolder::Choice RuntimeFolder::choose()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // Someone else's (the one of the user who ran su), or one open to others, is passed over.
        struct stat info
        {
        };
        const QByteArray native = QFile::encodeName(runtime);
        // stat() follows a link here, so the folder it leads to is what gets judged.
        if (::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & 077) == 0 && ::access(native.constData(), W_OK) == 0)
            return { QDir::cleanPath(runtime), {} };
    }

    QStringList candidates;
    const QString home = homeFolder();
    // A home of "/" counts as no home at all.
    if (!home.isEmpty() && home != QLatin1String("/"))
        candidates << QDir::cleanPath(home + QStringLiteral("/.cache/meridex"));
    // The user id keeps accounts apart in the shared temporary folder: with "/tmp", user 1000 gets
    // "/tmp/meridex-1000".
    candidates << QDir::cleanPath(QDir::tempPath() + QStringLiteral("/meridex-%1").arg(::geteuid()));
    for (const QString& candidate : candidates) {
        QString problem;
        switch (check(candidate, &problem)) {
        case Verdict::Ours:
            return { candidate, {} };
        // Stops instead of trying the next candidate, so the user learns what blocks the folder.
        case Verdict::Refused:
            return { {}, problem };
        case Verdict::Missing:
            break;
        }
    }
    // Reached only when every candidate was Missing; the message names the last one.
    return { {},
        QStringLiteral("Не удалось создать папку для блокировки экземпляра программы %1.")
            .arg(QDir::toNativeSeparators(candidates.constLast())) };
}

QStringList RuntimeFolder::lookup()
{
    QStringList folders;
    const auto add = [&folders](const QString& path) {
        struct stat info
        {
        };
        // The empty path of a refused choose() is dropped here, and so is a folder already listed.
        if (path.isEmpty() || folders.contains(path)
            || ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != ::geteuid())
            return;
        folders << path;
    };
    add(choose().path);
    const QString home = homeFolder();
    if (!home.isEmpty() && home != QLatin1String("/"))
        add(QDir::cleanPath(home + QStringLiteral("/.cache/meridex")));
    // The session's runtime folder, when this start has none of its own (a service).
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        add(QStringLiteral("/run/user/%1").arg(::geteuid()));
    return folders;
}
