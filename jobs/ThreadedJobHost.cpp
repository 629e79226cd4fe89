/*
 * Gives jobs on their own threads one host for shared state, and turns failed jobs into alert
 * letters. The running lists are touched only inside onMain(), so each check or change is one step
 * on the main thread and needs no lock. Both option sets are guarded by m_optionsMutex instead and
 * handed out as copies, so a job can read them without that hop. Starts are passed to m_starter.
 * When a job ends, jobEnded() notes the outcome and asks the throttle whether a letter may go, and
 * the sender's signals come back as history lines.
 */
#include "jobs/ThreadedJobHost.h"

#include "jobs/AlertLetter.h"
#include "jobs/JobLine.h"
#include "platform/Clock.h"

namespace {

// Failures with the same key are throttled together. A load and an unload of base 7 share
// "base:7", while group action 7 has "gd:7", so equal ids of different kinds do not hold each
// other back. Archive jobs share one key whatever their id.
QString throttleKey(const JobOutcome& outcome)
{
    switch (outcome.kind) {
    case JobOutcome::Kind::Group:
        return QStringLiteral("gd:%1").arg(outcome.id);
    case JobOutcome::Kind::Archive:
        return QStringLiteral("arc");
    case JobOutcome::Kind::Load:
    case JobOutcome::Kind::Unload:
        break;
    }
    return QStringLiteral("base:%1").arg(outcome.id);
}

} // namespace

ThreadedJobHost::ThreadedJobHost(const MainOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{ }

void ThreadedJobHost::startLoad(qint32 baseId, qint32 entryId)
{
    m_starter.startLoad(baseId, entryId);
}

void ThreadedJobHost::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startUnload(baseId, onlyIfLoaded, entryId);
}

void ThreadedJobHost::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startLoadUnload(baseId, onlyIfLoaded, entryId);
}

void ThreadedJobHost::startAll(int mode)
{
    m_starter.startAll(mode);
}

bool ThreadedJobHost::tryRegister(RunList list, qint32 id)
{
    return onMain([this, list, id] { return m_lists.tryAdd(list, id); });
}

void ThreadedJobHost::unregister(RunList list, qint32 id)
{
    onMain([this, list, id] { m_lists.remove(list, id); });
}

bool ThreadedJobHost::isRegistered(RunList list, qint32 id)
{
    return onMain([this, list, id] { return m_lists.contains(list, id); });
}

void ThreadedJobHost::clearReceivedCodes(qint32 baseId)
{
    onMain([this, baseId] { m_lists.clearReceivedCodes(baseId); });
}

void ThreadedJobHost::recordReceivedCode(qint32 baseId, const QString& code)
{
    onMain([this, baseId, code] { m_lists.recordReceivedCode(baseId, code); });
}

bool ThreadedJobHost::takeReceivedCode(qint32 baseId, const QString& code)
{
    return onMain([this, baseId, code] { return m_lists.takeReceivedCode(baseId, code); });
}

void ThreadedJobHost::setArcRunning(bool running)
{
    onMain([this, running] { m_lists.arcRunning = running; });
}

// The copy is made under the lock, so a caller keeps a consistent set even if setOptions() runs
// straight afterwards.
MainOptions ThreadedJobHost::options() const
{
    QMutexLocker lock(&m_optionsMutex);
    return m_options;
}

void ThreadedJobHost::setOptions(const MainOptions& options)
{
    QMutexLocker lock(&m_optionsMutex);
    m_options = options;
}

void ThreadedJobHost::startArchive()
{
    // Without an archive job factory the request does nothing.
    if (m_archiveJob)
        m_starter.startJob([this] { return m_archiveJob(*this); });
}

bool ThreadedJobHost::tryBeginArchive()
{
    // Test and set happen in one main-thread call; split into two calls, two archive jobs could
    // both find the flag clear and both start.
    return onMain([this] {
        if (m_lists.arcRunning)
            return false;
        m_lists.arcRunning = true;
        return true;
    });
}

ArcOptions ThreadedJobHost::arcOptions() const
{
    QMutexLocker lock(&m_optionsMutex);
    return m_arcOptions;
}

void ThreadedJobHost::setArcOptions(const ArcOptions& options)
{
    QMutexLocker lock(&m_optionsMutex);
    m_arcOptions = options;
}

void ThreadedJobHost::automaticArchiveStarted(const QDateTime& moment)
{
    // The inner block releases the mutex before the signal goes out: a directly connected slot
    // that calls arcOptions() takes the same mutex.
    onMain([this, moment] {
        {
            QMutexLocker lock(&m_optionsMutex);
            m_arcOptions.lastArc = moment;
        }
        Q_EMIT lastArcChanged(moment);
    });
}

void ThreadedJobHost::startGroupAction(qint32 id)
{
    m_starter.startGroupAction(id);
}

bool ThreadedJobHost::registerGroupAction(qint32 id, QThread* executor)
{
    return onMain([this, id, executor] { return m_lists.tryAddGroupAction(id, executor); });
}

void ThreadedJobHost::unregisterGroupAction(qint32 id)
{
    onMain([this, id] { m_lists.removeGroupAction(id); });
}

void ThreadedJobHost::stopGroupAction(qint32 id)
{
    onMain([this, id] { m_lists.stopGroupAction(id); });
}

void ThreadedJobHost::jobEnded(const JobOutcome& outcome)
{
    // The outcome is noted even for a success or with alerts off, but the throttle is asked only
    // about failures that could send a letter, so failures during inactive alerts do not count in
    // it.
    onMain([this, outcome] {
        m_lastErrors.note(outcome);
        if (!outcome.failed() || !m_alertOptions.active())
            return;
        const std::optional<int> heldBack
            = m_alertThrottle.failed(throttleKey(outcome), Clock::instance().now());
        // Tests whether there is a value, not the number: an empty optional means no letter now,
        // while a held-back count of 0 still sends one.
        if (heldBack) {
            alerts().send(
                m_alertOptions, AlertLetter::subject(outcome), AlertLetter::body(outcome, *heldBack));
            // m_queuedTrials runs parallel to the sender's queue, true for a test letter and false
            // for a real one. Each send() needs exactly one entry here, or later results would be
            // matched to the wrong letters.
            m_queuedTrials.append(false);
        }
    });
}

// Uses the options passed in, not m_alertOptions, and bypasses the throttle, so settings can be
// tried before they are applied. There is no onMain() here, so the call belongs on the main
// thread, where jobEnded() uses the same queue and sender.
void ThreadedJobHost::sendTestAlert(const AlertOptions& options)
{
    alerts().send(options, AlertLetter::testSubject(), AlertLetter::testBody());
    m_queuedTrials.append(true);
}

AlertSender& ThreadedJobHost::alerts()
{
    // Created on first use, and the connections are made only then; connecting on every call would
    // repeat each history line and take several queue entries per letter.
    if (!m_alerts) {
        m_alerts = std::make_unique<AlertSender>();
        // Lines of their own, never through jobEnded: a letter that fails must not ask for another.
        connect(m_alerts.get(), &AlertSender::sent, this, [this](const QString& to) {
            alertLine(QStringLiteral("Письмо-оповещение отправлено на ") + to, false);
            Q_EMIT alertSent(to);
            // The sender keeps the order of the queue.
            if (!m_queuedTrials.isEmpty() && m_queuedTrials.takeFirst())
                Q_EMIT testAlertSent(to);
        });
        connect(m_alerts.get(), &AlertSender::failed, this, [this](const QString& to, const QString& reason) {
            alertLine(QStringLiteral("Ошибка! Не удалось отправить письмо-оповещение на ") + to
                    + QStringLiteral(": ") + reason,
                true);
            Q_EMIT alertFailed(to, reason);
            // A failed letter takes its entry off the queue just as a sent one does, which keeps
            // the following results in step; the emptiness check comes first because takeFirst()
            // needs a non-empty list.
            if (!m_queuedTrials.isEmpty() && m_queuedTrials.takeFirst())
                Q_EMIT testAlertFailed(to, reason);
        });
    }
    return *m_alerts;
}

void ThreadedJobHost::alertLine(const QString& message, bool isError)
{
    addHistoryLine(JobLine::compose(Clock::instance().now(), QStringLiteral("Оповещение"), message), isError,
        QStringLiteral("Mail"));
}
