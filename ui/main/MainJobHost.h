#pragma once

#include "jobs/ThreadedJobHost.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/SoundAlert.h"

#include <QPointer>

class TrayIcon;

/// The main window's side of JobHost: the history box, the tray balloon and the sound alert, on top
/// of the lists and options every host shares.
class MainJobHost : public ThreadedJobHost
{
    Q_OBJECT

public:
    explicit MainJobHost(QObject* parent = nullptr);
    /// Lets the running jobs end first, while the host is still whole.
    ~MainJobHost() override;

    /// Also tells the window when a load, unload or load-then-unload job has ended.
    void unregister(RunList list, qint32 id) override;
    void addHistoryLine(const QString& line, bool isError, const QString& category) override;
    bool showTrayBalloon(const QString& text, const QString& title, int seconds) override;
    void playSoundAlert(quint32 startTick) override;
    /// Also tells the window when an archive job has ended.
    void jobEnded(const JobOutcome& outcome) override;

    void setHistory(ExchangeHistory* history) { m_history = history; }
    /// "Прослушать" plays through the same player as the alert.
    SoundAlert& sound() { return m_sound; }
    void setTray(TrayIcon* tray) { m_tray = tray; }

Q_SIGNALS:
    /// A job of a base has left its running list: its last exchange times may be new. From any thread.
    void baseJobEnded(qint32 baseId);
    /// An archive job has ended with this outcome; on the host's thread.
    void archiveEnded(const JobOutcome& outcome);

private:
    QPointer<ExchangeHistory> m_history;
    TrayIcon* m_tray = nullptr;
    SoundAlert m_sound;
};
