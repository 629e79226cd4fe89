#pragma once

#include <QList>
#include <QString>

/// Ends the processes that hold files of a folder open (the users of a 1C base, and the Samba session
/// processes of network users), found by scanning /proc/<pid>/fd.
class KillMount final
{
public:
    struct Holder
    {
        qint64 pid = 0;
        /// The process's short name (/proc/<pid>/comm).
        QString name;
        /// One of the held files under the folder.
        QString file;
    };

    /// Every process but this one with an open file under folder: a link whose target lies inside the
    /// folder's canonical path by whole components. The folder itself does not count. Nothing when the
    /// folder does not exist or is the root.
    static QList<Holder> findFileHolders(const QString& folder);
    /// Ends the holders: SIGTERM, then SIGKILL to those still there after graceMs (through the Clock),
    /// and waits a little for them to go. A process that cannot be signalled (one already gone, one
    /// this user may not end) is left out. Returns the holders signalled.
    static QList<Holder> killFileHolders(const QString& folder, int graceMs = 3000);
};
