/*
 * Gives a test a file system that really runs out of space. The constructor enters a private mount
 * namespace and mounts a tmpfs of the given size; fill() then grows a filler file until writes
 * fail, and release() deletes it. A failed step leaves its reason in m_error and m_mounted false,
 * so the destructor unmounts nothing.
 */
#include "tests/support/FullDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* const kFiller = "/.filler";

QString systemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Once per thread that mounts: a namespace of our own whose mounts do not travel back to the system's.
bool enterOwnNamespace(QString* error)
{
    // Per thread, because unshare() moves only the calling thread into the new namespace.
    static thread_local bool entered = false;
    if (entered)
        return true;
    if (::unshare(CLONE_NEWNS) != 0) {
        *error = QStringLiteral("unshare(CLONE_NEWNS): ") + systemText();
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = QStringLiteral("mount --make-rprivate /: ") + systemText();
        return false;
    }
    // Set only after both calls succeed, so a failure is tried again by the next FullDisk.
    entered = true;
    return true;
}

} // namespace

FullDisk::FullDisk(QString folder, qint64 bytes)
    : m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
    if (!enterOwnNamespace(&m_error))
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("meridex-test", QFile::encodeName(m_folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.constData())
        != 0) {
        m_error = QStringLiteral("mount -t tmpfs: ") + systemText();
        return;
    }
    m_mounted = true;
}

FullDisk::~FullDisk()
{
    // MNT_DETACH lets the unmount succeed even while a file in the folder is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void FullDisk::fill()
{
    const int fd = ::open(QFile::encodeName(m_folder + QLatin1String(kFiller)).constData(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, '\0');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) { }
    // The last partial page.
    while (::write(fd, block.constData(), 1) > 0) { }
    ::close(fd);
}

void FullDisk::release()
{
    QFile::remove(m_folder + QLatin1String(kFiller));
}

qint64 FullDisk::available() const
{
    struct statvfs info
    {
    };
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
        return -1;
    // f_bavail counts blocks of f_frsize bytes: 64 blocks of 4096 are 262144 bytes.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}
