#pragma once

#include "jobs/JobHost.h"
#include "jobs/JobStarter.h"
#include "jobs/RunningLists.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/SoundAlert.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
class TrayIcon;

/// The main window's side of JobHost: it owns the running lists and runs every call from a job thread
/// on the main thread while the job waits.
class MainJobHost : public QObject, public JobHost
{
    Q_OBJECT

public:
    explicit MainJobHost(QObject* parent = nullptr);
    /// Lets the running jobs end first, while the host is still whole.
    ~MainJobHost() override;

    void startLoad(qint32 baseId, qint32 entryId) override;
    void startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startAll(int mode) override;

    bool tryRegister(RunList list, qint32 id) override;
    void unregister(RunList list, qint32 id) override;
    bool isRegistered(RunList list, qint32 id) override;

    void clearReceivedCodes(qint32 baseId) override;
    void recordReceivedCode(qint32 baseId, const QString& code) override;
    bool takeReceivedCode(qint32 baseId, const QString& code) override;

    void addHistoryLine(const QString& line, bool isError, const QString& category) override;
    bool showTrayBalloon(const QString& text, const QString& title, int seconds) override;
    void playSoundAlert(quint32 startTick) override;
    void setArcRunning(bool running) override;

    MainOptions options() const override;
    /// Called on the main thread whenever an option control changes.
    void setOptions(const MainOptions& options);

    /// The lists themselves; main thread only.
    RunningLists& lists() { return m_lists; }
    const RunningLists& lists() const { return m_lists; }

    void setHistory(ExchangeHistory* history) { m_history = history; }
    /// "Прослушать" plays through the same player as the alert.
    SoundAlert& sound() { return m_sound; }
    /// Starts the jobs; the start functions above go through it.
    JobStarter& starter() { return m_starter; }
    void setTray(TrayIcon* tray) { m_tray = tray; }

protected:
    /// Runs f on the main thread: directly when already there, else while the calling thread waits.
    template<class F> auto onMain(F f)
    {
        using Result = std::invoke_result_t<F>;
        if (QThread::currentThread() == thread())
            return f();
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(this, std::move(f), Qt::BlockingQueuedConnection);
        } else {
            Result result {};
            QMetaObject::invokeMethod(this, std::move(f), Qt::BlockingQueuedConnection, &result);
            return result;
        }
    }

private:
    RunningLists m_lists;
    mutable QMutex m_optionsMutex;
    MainOptions m_options;
    QPointer<ExchangeHistory> m_history;
    TrayIcon* m_tray = nullptr;
    SoundAlert m_sound;
    JobStarter m_starter { *this };
};
