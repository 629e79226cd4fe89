#pragma once

#include "tests/support/NullJobHost.h"

#include <QStringList>

#include <functional>

/// A job host that records the starts ("HH:mm:ss load <base> <entry>") instead of running jobs, and
/// optionally leaves in the database what a job that succeeds or fails at once would leave.
class RecordingJobHost final : public NullJobHost
{
public:
    enum class Outcome
    {
        None,
        Success, ///< last-done column of the kind set to now, `try_used` back to 0
        Failure, ///< `try_used` one higher
    };

    void startLoad(qint32 baseId, qint32 entryId) override;
    void startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startAll(int mode) override;
    /// Records "HH:mm:ss gd <id>"; with Success the group's `LastDo` becomes now, as at its completion.
    void startGroupAction(qint32 id) override;

    Outcome outcome = Outcome::None;
    /// Called before each start is recorded; may throw.
    std::function<void()> onStart;
    QStringList calls;

private:
    void started(const QString& call, qint32 baseId, qint32 entryId, const QString& column);
};
