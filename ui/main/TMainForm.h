#pragma once

#include "store/AppSettings.h"
#include "ui/main/MainJobHost.h"

#include <QSet>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class AboutPage;
class ExchangeWindows;
class ScheduleReader;
class ScheduleTick;
class ActionsPage;
class ExchangeHistory;
class ArchivePage;
class GroupActionsPage;
class HistoryBox;

class SettingsPage;
class StatusView;
class TrayIcon;

/// The main window "Меридекс": the bases and their actions, group actions, archiving, the program
/// options, the history, the status bar and the tray icon. With a tray, minimising or closing it only
/// hides it and the program ends through "Закрыть" alone; without one, it minimises to the task bar
/// and its close box asks whether to end the program.
class TMainForm final : public QWidget
{
    Q_OBJECT

public:
    enum class Mode
    {
        Program,
        Service,
    };

    /// Runs the creation steps: empties TempFiles, opens and upgrades the settings database and fills
    /// the lists. host: the job host to use (tests); empty for the program's own.
    explicit TMainForm(Mode mode = Mode::Program, std::unique_ptr<MainJobHost> host = {});
    ~TMainForm() override;

    Mode mode() const { return m_mode; }
    /// False when the settings database could not be opened or upgraded; the lists then stay empty.
    bool databaseReady() const { return m_databaseReady; }
    MainJobHost& host() { return *m_host; }
    /// The help, snippet, time-window and mailbox windows, created once and reused.
    ExchangeWindows& windows() { return *m_windows; }

    /// Without a display nobody sees the windows, shown or not: the settings file then keeps their
    /// sizes and column widths as they are.
    void setDisplayed(bool displayed) { m_displayed = displayed; }
    void LoadSettings();
    /// Writes the settings file, of the windows' geometry only that of the windows shown since the
    /// start. Throws Failure naming the file; what was written before stays.
    void SaveSettings();
    void ReadAutoStartState();
    /// Problems are shown and do not stop the settings save.
    void ApplyAutoStartState();

    /// UpdateTrayIcon(add).
    void addTrayIcon();
    /// A request of a second start, or of this start's own command line (0x402..0x407).
    void handleRequest(int number, qint32 argument);
    void showWindow();
    /// "Закрыть": saves the settings (a failure is shown and does not stop the closing) and ends.
    void closeProgram();
    /// Service stop: saves the settings (a failure goes to standard error) and ends.
    void stopService();
    /// The button and the tray item "Закрыть": asks first while jobs run, then closeProgram().
    void CloseBtnClick();
    /// Jobs, group actions or an archiving still run.
    bool jobsRunning();
    /// The question before the program ends while work still runs, naming that work; empty when
    /// nothing runs.
    QString runningWorkQuestion();

    void FillBaseList();
    /// After a job of a base has ended: the list with the new last exchange times, the selected base
    /// and the scroll position kept.
    void refreshBaseList();
    void RefreshGDLV();

    /// The exchange settings dialog; both return true when a base was saved.
    bool newBase();
    bool editBase(qint32 id);
    /// Shows a page of the help folder in the help window.
    void showHelpPage(const QString& page);

    void RecCurBtnClick();
    void SendCurBtnClick();
    void RecSendBtnClick();
    void RecAllBtnClick();
    void SendAllBtnClick();
    void RecSendAllBtnClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void CopyDBBtnClick();
    void StatusTimerTimer();
    void AutoOffCBClick();
    /// The scheduler's tick; the timer is off while it runs, so ticks never overlap.
    void AutoTimerTimer();
    /// "Сохранить историю обмена в файл": asks for the file, then saveHistoryTo().
    void SaveLogBtnClick();
    /// "Открыть папку журналов": the daily history files in the desktop's file manager.
    void OpenLogsBtnClick();
    /// Writes the history as RTF to path, whatever its extension; throws Failure.
    void saveHistoryTo(const QString& path);
    /// "Прослушать".
    void SpeedButton10Click();
    ExchangeHistory& history() { return *m_history; }
    /// "Выполнить архивацию": an archive job at once, with the page's settings as they stand.
    void ArcDBBtnClick();
    /// The scheduler has started an automatic archiving: the page shows the moment and the settings
    /// file keeps it at once. Throws Failure when the file cannot be written.
    void automaticArchiveStarted(const QDateTime& moment);

    QTabWidget* PageControl;
    /// The pages above, the history below; the user drags the line between them.
    QSplitter* Splitter;
    ActionsPage* Actions;
    GroupActionsPage* GroupActions;
    ArchivePage* Archive;
    SettingsPage* Settings;
    AboutPage* About;
    HistoryBox* History;
    QPushButton* CloseBtn;
    QStatusBar* StatusBar1;
    std::array<QLabel*, 3> StatusPanels;
    TrayIcon* Tray;
    QTimer* StatusTimer;
    /// Refills the base list once the jobs that have just ended are all out of their lists.
    QTimer* BaseListRefresh;
    /// The scheduler's timer (10 s); enabled exactly when "Отключить все расписания" is off.
    QTimer* AutoTimer;

Q_SIGNALS:
    /// The program is to end (after "Закрыть" or a service stop).
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void connectActions();
    AppSettings currentSettings() const;
    void fitWrappedTexts();
    /// Resizes to wanted, kept between the minimum size and the screen, and centres the window.
    void resizeWithin(const QSize& wanted);
    MainFormSize mainFormSize() const;
    void applyMainFormSize(const MainFormSize& size);
    void applyHistoryHeight();
    void end();

    Mode m_mode;
    std::unique_ptr<MainJobHost> m_host;
    ExchangeHistory* m_history = nullptr;
    std::unique_ptr<StatusView> m_status;
    std::unique_ptr<ExchangeWindows> m_windows;
    AppSettings m_settings;
    bool m_databaseReady = false;
    bool m_ending = false;
    bool m_ticking = false;
    bool m_fittedWrappedTexts = false;
    bool m_displayed = true;
    /// This window and the help and mailbox windows once they have been on the screen.
    QSet<const QObject*> m_shown;
    /// The history's height from the settings file, waiting for the window to be laid out.
    int m_historyHeight = 0;
    /// Lives as long as the window, so it can keep the rows it read while the database is unchanged.
    std::unique_ptr<ScheduleTick> m_scheduleTick;
    /// Makes the tick's fresh reads on a thread of its own.
    std::unique_ptr<ScheduleReader> m_scheduleReader;
};
