#include "platform/AtomicFile.h"

#include "platform/Failure.h"
#include "platform/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The file a chain of links ends at; the path itself when it is no link.
QString resolved(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return current;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The file is in place by now: a folder that cannot be synced loses nothing that a report could save.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(QString path)
    : m_path(std::move(path))
    , m_target(resolved(m_path))
{ }

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::open()
{
    discard();
    const QFileInfo target(m_target);
    // Found now rather than by the rename at the end, after a whole transfer.
    if (target.isDir())
        fail(m_createWording, EISDIR);
    struct stat old
    {
    };
    const bool replacing = ::stat(native(m_target).constData(), &old) == 0;
    // Written user-only until it is complete; its final mode is set just before the rename.
    const mode_t creation = m_mode || replacing ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.'
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
        const int fd = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = name;
            if (!m_mode && replacing)
                m_mode = old.st_mode & 07777;
            return;
        }
        if (errno != EEXIST)
            fail(m_createWording, errno);
    }
    fail(m_createWording, EEXIST);
}

void AtomicFile::write(const char* data, qint64 size)
{
    if (m_fd < 0)
        fail(m_writeWording, EBADF);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            discard();
            fail(m_writeWording, error);
        }
        data += written;
        size -= written;
    }
}

void AtomicFile::commit()
{
    if (m_fd < 0)
        fail(m_writeWording, EBADF);
    const auto failed = [this](int error) {
        discard();
        fail(m_writeWording, error);
    };
    if (m_mode && ::fchmod(m_fd, *m_mode) != 0)
        failed(errno);
    // Some file systems report a full disk only when the data goes out, so the sync is checked too.
    if (::fsync(m_fd) != 0)
        failed(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        failed(errno);
    if (::rename(native(m_temporary).constData(), native(m_target).constData()) != 0)
        failed(errno);
    m_temporary.clear();
    syncFolder(QFileInfo(m_target).absolutePath());
}

void AtomicFile::fail(const QString& wording, int error)
{
    m_error = error;
    const QString reason = SystemErrorText::of(error);
    throw Failure(wording.isEmpty() ? reason : wording.arg(m_path, reason));
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(native(m_temporary).constData());
        m_temporary.clear();
    }
}

void AtomicFile::replace(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode)
{
    AtomicFile file(path);
    if (mode)
        file.setMode(*mode);
    file.open();
    file.write(bytes);
    file.commit();
}
