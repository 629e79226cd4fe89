#include "ui/main/MainJobHost.h"

#include "ui/main/TrayIcon.h"

#include <QTextEdit>
#include <QThread>

MainJobHost::MainJobHost(QObject* parent)
    : QObject(parent)
{ }

void MainJobHost::startLoad(qint32, qint32)
{
    // The exchange jobs plug in here.
}

void MainJobHost::startUnload(qint32, bool, qint32)
{
    // The exchange jobs plug in here.
}

void MainJobHost::startLoadUnload(qint32, bool, qint32)
{
    // The exchange jobs plug in here.
}

void MainJobHost::startAll(int)
{
    // The exchange jobs plug in here.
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

void MainJobHost::addHistoryLine(const QString& line, bool isError, const QString&)
{
    onMain([this, line, isError] {
        if (!m_history)
            return;
        const QString escaped = line.toHtmlEscaped();
        m_history->append(isError
                ? QStringLiteral("<span style=\"color:#ff0000; font-weight:bold\">%1</span>").arg(escaped)
                : QStringLiteral("<span style=\"color:#000000\">%1</span>").arg(escaped));
    });
}

bool MainJobHost::showTrayBalloon(const QString& text, const QString& title, int seconds)
{
    return onMain(
        [this, text, title, seconds] { return m_tray && m_tray->showMessage(title, text, seconds); });
}

void MainJobHost::playSoundAlert(quint32)
{
    // The sound alert of the history and notifications plugs in here.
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
