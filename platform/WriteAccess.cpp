/*
 * Tests write access by opening the file for writing and closing it at once; without O_CREAT or
 * O_TRUNC nothing is created or emptied, and a missing file is an error.
 */
#include "platform/WriteAccess.h"

#include "platform/SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::optional<QString> WriteAccess::refusal(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EROFS || errno == EPERM ? QStringLiteral("файл защищён от записи")
                                                                   : SystemErrorText::of(errno);
    ::close(fd);
    return std::nullopt;
}
