/*
 * Looks a file up in the kernel's lock table by device and inode, because /proc/locks names no
 * paths. A file that cannot be examined and a table that cannot be read both give false, just as
 * no lock does.
 */
#include "tests/support/FileLocks.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

bool FileLocks::heldBy(qint64 pid, const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: POSIX  ADVISORY  READ 4711 08:01:123456 1073741826 1073742335"; a waiter's line has "->"
    // after the number.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A waiter's "->" lands in field 1, so the comparison with POSIX also drops processes that
        // only wait for a lock.
        if (fields.size() < 6 || fields.at(1) != "POSIX" || fields.at(4).toLongLong() != pid)
            continue;
        const QList<QByteArray> file = fields.at(5).split(':');
        bool ok[3] = {};
        // Device numbers are hexadecimal, the inode decimal: 08:01:123456 is major 8, minor 1,
        // inode 123456. A failed conversion yields 0, which could equal a real major number of 0,
        // hence the ok flags.
        if (file.size() == 3 && file.at(0).toUInt(&ok[0], 16) == major(info.st_dev)
            && file.at(1).toUInt(&ok[1], 16) == minor(info.st_dev)
            && file.at(2).toULongLong(&ok[2]) == quint64(info.st_ino) && ok[0] && ok[1] && ok[2])
            return true;
    }
    return false;
}
