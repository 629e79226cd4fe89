#include "ui/main/MainJobHost.h"

#include "ui/main/TrayIcon.h"

#include <QThread>

MainJobHost::MainJobHost(QObject* parent)
    : QObject(parent)
{ }

MainJobHost::~MainJobHost()
{
    m_starter.shutdown();
}

void MainJobHost::startLoad(qint32 baseId, qint32 entryId)
{
    m_starter.startLoad(baseId, entryId);
}

void MainJobHost::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startUnload(baseId, onlyIfLoaded, entryId);
}

void MainJobHost::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startLoadUnload(baseId, onlyIfLoaded, entryId);
}

void MainJobHost::startAll(int mode)
{
    m_starter.startAll(mode);
}

bool MainJobHost::tryRegister(RunList list, qint32 id)
{
    return onMain([this, list, id] { return m_lists.tryAdd(list, id); });
}

void MainJobHost::unregister(RunList list, qint32 id)
{
    onMain([this, list, id] { m_lists.remove(list, id); });
}

bool MainJobHost::isRegistered(RunList list, qint32 id)
{
    return onMain([this, list, id] { return m_lists.contains(list, id); });
}

void MainJobHost::clearReceivedCodes(qint32 baseId)
{
    onMain([this, baseId] { m_lists.clearReceivedCodes(baseId); });
}

void MainJobHost::recordReceivedCode(qint32 baseId, const QString& code)
{
    onMain([this, baseId, code] { m_lists.recordReceivedCode(baseId, code); });
}

bool MainJobHost::takeReceivedCode(qint32 baseId, const QString& code)
{
    return onMain([this, baseId, code] { return m_lists.takeReceivedCode(baseId, code); });
}

void MainJobHost::addHistoryLine(const QString& line, bool isError, const QString& category)
{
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

void MainJobHost::playSoundAlert(quint32 startTick)
{
    onMain([this, startTick] { m_sound.alert(startTick, options()); });
}

void MainJobHost::setArcRunning(bool running)
{
    onMain([this, running] { m_lists.arcRunning = running; });
}

MainOptions MainJobHost::options() const
{
    QMutexLocker lock(&m_optionsMutex);
    return m_options;
}

void MainJobHost::setOptions(const MainOptions& options)
{
    QMutexLocker lock(&m_optionsMutex);
    m_options = options;
}
