#pragma once

#include <QList>
#include <QString>

/// Ends the processes that hold files of a folder open (the users of a 1C base, and the Samba session
/// processes of network users), found by scanning /proc/<pid>/fd.
class KillMount final
{
public:
    /// Why a holder is left running.
    enum class Spared
    {
        /// Not spared: a user of the base.
        No,
        /// Wine's server holds the files of every Windows program of its prefix; ending it would end
        /// them all, this program's own 1C runs included.
        WineServer,
        /// A process this program started (see OwnProcesses), or one started by such a process; a
        /// 1C run of ours ends by itself or at its own time limit.
        OwnRun,
    };

    struct Holder
    {
        qint64 pid = 0;
        /// The process's short name (/proc/<pid>/comm).
        QString name;
        /// One of the held files under the folder.
        QString file;
        Spared spared = Spared::No;
    };

    struct Eviction
    {
        /// The holders signalled.
        QList<Holder> ended;
        /// The holders left running, each with its reason.
        QList<Holder> spared;
    };

    /// Every process but this one with an open file under folder: a link whose target lies inside the
    /// folder's canonical path by whole components. The folder itself does not count. Nothing when the
    /// folder does not exist or is the root.
    static QList<Holder> findFileHolders(const QString& folder);
    /// Ends the holders that are not spared: SIGTERM, then SIGKILL to those still there after graceMs
    /// (through the Clock), and waits a little for them to go. A process that cannot be signalled (one
    /// already gone, one this user may not end) is left out of both lists.
    static Eviction killFileHolders(const QString& folder, int graceMs = 3000);
};
