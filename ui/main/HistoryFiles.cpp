/*
 * Appends one history line to the category's file, when a category is given, and then to the day's
 * file. write() opens the folder once and hands its descriptor to appendTo(), which opens each
 * file relative to it, so both files land in the folder that was checked even if the path changes
 * in between. Refusals because of a link are collected in one string list that write() returns;
 * other failures to open end the attempt without a text.
 */
#include "ui/main/HistoryFiles.h"

#include "platform/CodePage.h"
#include "platform/FileDescriptor.h"
#include "platform/ProgramFolder.h"
#include "platform/UserOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Logs, opened as a folder. A link to a folder of this user's own is followed (a user may keep the
// history elsewhere); one to another user's folder would hand that user what the history says.
void openFolder(const QString& path, FileDescriptor& logs, QStringList& problems)
{
    UserOnly::makeFolder(path);
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes a link in the last place of the path fail with ELOOP or ENOTDIR. Only these
    // two errors go on to the second open, which follows the link.
    logs.reset(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (logs.get() >= 0 || (errno != ELOOP && errno != ENOTDIR))
        return;
    logs.reset(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info
    {
    };
    // The owner is read from the open descriptor, not from the path, so the folder tested is the
    // one the files will be opened in.
    if (logs.get() < 0 || ::fstat(logs.get(), &info) != 0 || info.st_uid == ::geteuid())
        return;
    // write() looks only at the descriptor, so closing it is what stops the files from being
    // written.
    logs.reset();
    problems << QStringLiteral("Ошибка! Папка журналов \"%1\" - ссылка на папку \"%2\" другого пользователя "
                               "(%3): история обмена в файлы не записывается. Удалите ссылку или направьте "
                               "её в свою папку.")
                    .arg(shown(path), shown(QFileInfo(path).canonicalFilePath()),
                        UserOnly::userName(info.st_uid));
}

void appendTo(int folder, const QString& path, const QByteArray& bytes, QStringList& problems)
{
    // The open below is relative to the folder's descriptor, so only the part after the last slash
    // is wanted.
    const QByteArray name = QFile::encodeName(path.section(QLatin1Char('/'), -1));
    // Never through a link planted in its place: the history would go wherever it points.
    const FileDescriptor fd(
        ::openat(folder, name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            problems << QStringLiteral("Ошибка! Файл журнала \"%1\" - символическая ссылка: история "
                                       "обмена в него не записывается. Удалите ссылку.")
                            .arg(shown(path));
        return;
    }
    // QFile borrows the descriptor: DontCloseHandle leaves it open for its owner fd.
    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Append, QFileDevice::DontCloseHandle))
        return;
    file.write(bytes);
    file.flush();
}

} // namespace

QString HistoryFiles::folder()
{
    return ProgramFolder::file(QStringLiteral("Logs"));
}

QString HistoryFiles::path(const QString& category, const QDate& date)
{
    return folder() + QLatin1Char('/') + category + date.toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".txt");
}

QStringList HistoryFiles::write(const QString& line, const QString& category, const QDate& date)
{
    QStringList problems;
    FileDescriptor logs;
    openFolder(folder(), logs, problems);
    if (logs.get() < 0)
        return problems;
    const QByteArray bytes = CodePage::encode(line) + "\r\n";
    if (!category.isEmpty())
        appendTo(logs.get(), path(category, date), bytes, problems);
    appendTo(logs.get(), path(QString(), date), bytes, problems);
    return problems;
}
