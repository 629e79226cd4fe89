#pragma once

#include <QString>

#include <sys/types.h>

/// Files and folders closed to other local users: the settings database with its journals, the
/// settings file, the history and scratch folders (they hold addresses, logins and protected
/// passwords).
class UserOnly final
{
public:
    /// Creates an empty file with mode 0600 when nothing lies at path; true when it did.
    static bool createFile(const QString& path);
    /// Creates the folder (and its missing parents) when missing, the folder itself with mode 0700.
    /// True when the folder exists afterwards.
    static bool makeFolder(const QString& path);
    /// Takes group and other access away from a file of this user; the owner's own bits stay, so a
    /// write-protected file stays write-protected. Nothing happens to a missing file or another's.
    static void tighten(const QString& path);
    /// The login name of a user, or the number when the system knows no name for it.
    static QString userName(uid_t uid);
};
