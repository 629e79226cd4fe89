#include "tests/support/TestJobHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

TestJobHost::TestJobHost(const MainOptions& options)
    : m_options(options)
    , m_starter(*this)
{ }

TestJobHost::~TestJobHost()
{
    // While this host is whole: the jobs still call it until they end.
    m_starter.shutdown();
}

template<class F> auto TestJobHost::onMain(F&& f)
{
    using Result = decltype(f());
    if (QThread::currentThread() == thread())
        return f();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        Result result {};
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

void TestJobHost::startLoad(qint32 baseId, qint32 entryId)
{
    m_starter.startLoad(baseId, entryId);
}

void TestJobHost::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startUnload(baseId, onlyIfLoaded, entryId);
}

void TestJobHost::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startLoadUnload(baseId, onlyIfLoaded, entryId);
}

void TestJobHost::startAll(int mode)
{
    m_starter.startAll(mode);
}

bool TestJobHost::tryRegister(RunList list, qint32 id)
{
    return onMain([&] { return m_lists.tryAdd(list, id); });
}

void TestJobHost::unregister(RunList list, qint32 id)
{
    onMain([&] { m_lists.remove(list, id); });
}

bool TestJobHost::isRegistered(RunList list, qint32 id)
{
    return onMain([&] { return m_lists.contains(list, id); });
}

void TestJobHost::clearReceivedCodes(qint32 baseId)
{
    onMain([&] { m_lists.clearReceivedCodes(baseId); });
}

void TestJobHost::recordReceivedCode(qint32 baseId, const QString& code)
{
    onMain([&] { m_lists.recordReceivedCode(baseId, code); });
}

bool TestJobHost::takeReceivedCode(qint32 baseId, const QString& code)
{
    return onMain([&] { return m_lists.takeReceivedCode(baseId, code); });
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

void TestJobHost::setArcRunning(bool running)
{
    onMain([&] { m_lists.arcRunning = running; });
}

MainOptions TestJobHost::options() const
{
    QMutexLocker lock(&m_optionsMutex);
    return m_options;
}

void TestJobHost::setOptions(const MainOptions& options)
{
    QMutexLocker lock(&m_optionsMutex);
    m_options = options;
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
    while (m_starter.runningJobs() > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}

bool TestJobHost::listsEmpty() const
{
    for (RunList list : { RunList::Rec, RunList::Send, RunList::Auto, RunList::GD }) {
        if (!m_lists.ids(list).isEmpty())
            return false;
    }
    return m_lists.receivedCodes().isEmpty();
}
