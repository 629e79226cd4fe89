/*
 * Passes what jobs report on to the window's history, tray and sound through onMain(), and
 * announces ended jobs by signals. The history and tray are set from outside and may be missing;
 * both are checked inside the posted call, when they are used.
 */
#include "ui/main/MainJobHost.h"

#include "archive/TArcThread.h"
#include "groups/GDThread.h"
#include "ui/main/TrayIcon.h"

#include <QThread>

MainJobHost::MainJobHost(QObject* parent)
    : ThreadedJobHost({}, parent)
{
    setArchiveJob([](JobHost& host) { return new TArcThread(host); });
    starter().setGroupActionFactory(TGDThread::factory(*this, starter()));
}

MainJobHost::~MainJobHost()
{
    starter().shutdown();
}

void MainJobHost::unregister(RunList list, qint32 id)
{
    // Off the list first, so a slot that reads the lists no longer finds this job. Group actions
    // emit nothing.
    ThreadedJobHost::unregister(list, id);
    if (list == RunList::Rec || list == RunList::Send || list == RunList::Auto)
        Q_EMIT baseJobEnded(id);
}

void MainJobHost::addHistoryLine(const QString& line, bool isError, const QString& category)
{
    // The arguments are captured by value, so the call does not depend on the caller's strings.
    onMain([this, line, isError, category] {
        if (m_history)
            m_history->addLine(line, isError, category, options().saveLog);
    });
}

bool MainJobHost::showTrayBalloon(const QString& text, const QString& title, int seconds)
{
    return onMain(
        [this, text, title, seconds] { return m_tray && m_tray->showMessage(title, text, seconds); });
}

void MainJobHost::jobEnded(const JobOutcome& outcome)
{
    ThreadedJobHost::jobEnded(outcome);
    if (outcome.kind == JobOutcome::Kind::Archive)
        onMain([this, outcome] { Q_EMIT archiveEnded(outcome); });
}

void MainJobHost::playSoundAlert(quint32 startTick)
{
    onMain([this, startTick] { m_sound.alert(startTick, options()); });
}
