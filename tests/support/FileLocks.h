#pragma once

#include <QString>

/// The POSIX record locks the kernel lists in /proc/locks.
class FileLocks final
{
public:
    /// True when process pid holds a lock of any kind on the file at path.
    static bool heldBy(qint64 pid, const QString& path);
};
