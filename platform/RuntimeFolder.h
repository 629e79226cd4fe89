#pragma once

#include <QString>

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
};
