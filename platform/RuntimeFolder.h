#pragma once

#include <QString>
#include <QStringList>

/// The folder of the instance lock and socket. $XDG_RUNTIME_DIR when it belongs to this user and is
/// closed to others; else "meridex" in the user's cache folder, where no other user can create it;
/// without a usable home folder, a per-user folder in the temporary folder. A chosen folder that
/// exists but is someone else's, or a link, is refused rather than used: whoever made it could
/// watch or block every start.
class RuntimeFolder final
{
public:
    struct Choice
    {
        QString path; ///< empty when refused
        QString problem; ///< why, for the user, when refused
    };

    static Choice choose();
    /// Where an instance of this user may hold its lock, the chosen folder first: a service started
    /// by systemd has no XDG_RUNTIME_DIR and an administrator's shell has one, yet both must find the
    /// one instance. Only existing folders of this user; none is made.
    static QStringList lookup();
};
