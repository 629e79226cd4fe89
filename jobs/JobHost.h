#pragma once

#include "jobs/JobOutcome.h"
#include "jobs/RunList.h"
#include "store/AppSettings.h"

#include <QDateTime>
#include <QString>

class QThread;

/// What the jobs need from the program, and the one entry point per job kind that the window's
/// buttons, the tray menu, remote requests, the scheduler and composite jobs use to start jobs.
///
/// Every method may be called from any thread. Those that touch the running lists, the history or
/// the notifications run on the main thread while the calling job waits (a synchronised call), so
/// lines from several jobs never interleave and a check-and-add is one step.
class JobHost
{
public:
    virtual ~JobHost() = default;

    /// Starts a job on a thread of its own at the lowest priority; never waits for it.
    /// entryId is the schedule entry that caused the start, -1 for none.
    virtual void startLoad(qint32 baseId, qint32 entryId) = 0;
    virtual void startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) = 0;
    virtual void startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) = 0;
    /// mode 0 load, 1 unload, anything else load then unload, for every base in name order.
    virtual void startAll(int mode) = 0;

    /// Adds the id to the list unless it is there; false for a duplicate start.
    virtual bool tryRegister(RunList list, qint32 id) = 0;
    /// Removes every occurrence of the id.
    virtual void unregister(RunList list, qint32 id) = 0;
    virtual bool isRegistered(RunList list, qint32 id) = 0;

    virtual void clearReceivedCodes(qint32 baseId) = 0;
    virtual void recordReceivedCode(qint32 baseId, const QString& code) = 0;
    virtual bool takeReceivedCode(qint32 baseId, const QString& code) = 0;

    /// One history line, already composed; category "Mail", "FTP", "Local", "Arc" or empty.
    virtual void addHistoryLine(const QString& line, bool isError, const QString& category) = 0;
    /// False when no balloon can be shown (no tray).
    virtual bool showTrayBalloon(const QString& text, const QString& title, int seconds) = 0;
    virtual void playSoundAlert(quint32 startTick) = 0;
    virtual void setArcRunning(bool running) = 0;

    /// A consistent copy of the program options as they are now.
    virtual MainOptions options() const = 0;

    /// Starts the archive job on a thread of its own; never waits for it.
    virtual void startArchive() = 0;
    /// Sets ArcRunning unless it is set, as one step on the main thread; false while an archive job runs.
    virtual bool tryBeginArchive() = 0;
    /// A consistent copy of the archive settings of the page "Архивация" as they are now.
    virtual ArcOptions arcOptions() const = 0;
    /// The scheduler has started an automatic archiving: LastArc becomes moment and is kept at once.
    virtual void automaticArchiveStarted(const QDateTime& moment) = 0;
    /// Starts the executor of a group action on a thread of its own; it ends at once when that group
    /// action is running already.
    virtual void startGroupAction(qint32 id) = 0;
    /// GDList and GDThreadList: adds the id with its executor unless the id is there; false when the
    /// group action is running already. One step on the main thread.
    virtual bool registerGroupAction(qint32 id, QThread* executor) = 0;
    virtual void unregisterGroupAction(qint32 id) = 0;
    /// Takes the group action out of both lists and asks its executor to stop at its next pause; the
    /// jobs it started run on.
    virtual void stopGroupAction(qint32 id) = 0;

    /// A load, unload, group action or archive job has ended with these lines (after its exit line).
    virtual void jobEnded(const JobOutcome& outcome) { Q_UNUSED(outcome); }
};
