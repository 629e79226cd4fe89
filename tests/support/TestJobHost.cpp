/*
 * Stands in for the program's main window side: it answers the calls of job threads and keeps what
 * they report. The recording calls go through onMain, so the lists are filled on the host's own
 * thread and the test reads them there without a lock. waitIdle has to keep that thread's event
 * loop turning, or the jobs would wait for it.
 */
#include "tests/support/TestJobHost.h"

#include "archive/TArcThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

TestJobHost::TestJobHost(const MainOptions& options)
    : ThreadedJobHost(options)
{
    setArchiveJob([](JobHost& host) { return new TArcThread(host); });
}

TestJobHost::~TestJobHost()
{
    // While this host is whole: the jobs still call it until they end.
    starter().shutdown();
}

void TestJobHost::addHistoryLine(const QString& line, bool isError, const QString& category)
{
    onMain([&] {
        m_lines.append(Line { line, isError, category });
        if (m_sink)
            m_sink(line, isError, category);
    });
}

bool TestJobHost::showTrayBalloon(const QString& text, const QString& title, int seconds)
{
    return onMain([&] {
        // A refused balloon is not recorded, so balloons() holds just the ones that were accepted.
        if (!m_trayAvailable)
            return false;
        m_balloons.append(Balloon { text, title, seconds });
        return true;
    });
}

void TestJobHost::playSoundAlert(quint32 startTick)
{
    onMain([&] { m_soundTicks.append(startTick); });
}

QStringList TestJobHost::lineTexts() const
{
    QStringList texts;
    for (const Line& line : m_lines)
        texts.append(line.text);
    return texts;
}

void TestJobHost::clearRecords()
{
    m_lines.clear();
    m_balloons.clear();
    m_soundTicks.clear();
}

bool TestJobHost::waitIdle(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Sleeping alone would not do: a job that calls onMain needs this thread to handle its event
    // before it can end.
    while (starter().runningJobs() > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // One more pass delivers events that were posted just before the last job ended.
    QCoreApplication::processEvents();
    return true;
}

bool TestJobHost::listsEmpty() const
{
    for (RunList list : { RunList::Rec, RunList::Send, RunList::Auto, RunList::GD }) {
        if (!lists().ids(list).isEmpty())
            return false;
    }
    return lists().receivedCodes().isEmpty() && lists().groupActionThreads().isEmpty();
}
