#include "ui/main/TMainForm.h"

#include "jobs/ScheduleReader.h"
#include "jobs/ScheduleTick.h"
#include "platform/Autostart.h"
#include "platform/Failure.h"
#include "platform/InstanceChannel.h"
#include "platform/MessageFunnel.h"
#include "platform/NetTimeouts.h"
#include "platform/ProgramFolder.h"
#include "platform/ServiceManager.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "store/SettingsFile.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/main/AboutPage.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/AppIcon.h"
#include "ui/main/ArchivePage.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/GroupActionsPage.h"
#include "ui/main/Guarded.h"
#include "ui/main/HelpLink.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/HistoryView.h"
#include "ui/main/MainJobHost.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/StatusView.h"
#include "ui/main/TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kJobsRunningQuestion
    = QStringLiteral("Выполняются задания обмена. Закрыть программу? 1С завершит начатый обмен сама.");

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// The jobs' scratch folder. Best effort: what cannot be deleted stays, and nothing is reported.
void deleteDirTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        QFile::remove(path);
        return;
    }
    if (info.isDir())
        QDir(path).removeRecursively();
}

QList<int> columnWidths(const QTreeWidget* list)
{
    QList<int> widths;
    for (int column = 0; column < list->columnCount(); ++column)
        widths.append(list->columnWidth(column));
    return widths;
}

void setColumnWidths(QTreeWidget* list, const QList<int>& widths)
{
    for (int column = 0; column < list->columnCount() && column < widths.size(); ++column) {
        if (widths.at(column) >= 0)
            list->setColumnWidth(column, widths.at(column));
    }
}

} // namespace

TMainForm::TMainForm(Mode mode, std::unique_ptr<MainJobHost> host)
    : QWidget(nullptr, kWindowFlags)
    , m_mode(mode)
    , m_host(host ? std::move(host) : std::make_unique<MainJobHost>())
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("Меридекс"));
    setWindowIcon(AppIcon::icon());
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    buildWindow();
    connectActions();

    deleteDirTree(ProgramFolder::file(QStringLiteral("TempFiles")));
    try {
        m_databaseReady = SettingsDatabase::open(Database::path());
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
    }
    if (m_databaseReady) {
        guarded([this] { FillBaseList(); });
        guarded([this] { RefreshGDLV(); });
    }
    PageControl->setCurrentIndex(0);
    Settings->SettingsPC->setCurrentIndex(0);

    if (m_mode == Mode::Service) {
        CloseBtn->setEnabled(false);
        Tray->CloseMI->setEnabled(false);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
    m_host->setOptions(Settings->options());
    m_host->setArcOptions(Archive->values());
    StatusTimer->start();
    m_windows = std::make_unique<ExchangeWindows>();
    GroupActions->setUp(m_host.get(), m_windows.get());

    // The window has its size; it grows only where the fonts of this desktop would not fit in it.
    const QList<QLayout*> layouts = findChildren<QLayout*>();
    for (QLayout* inner : layouts) {
        inner->setContentsMargins(4, 4, 4, 4);
        inner->setSpacing(3);
    }
    layout()->setContentsMargins(4, 4, 4, 0);
    setFixedSize(minimumSizeHint().expandedTo(QSize(501, 504)));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    // Running jobs end first, while everything they report to is still whole; no timer may start
    // or show anything meanwhile.
    StatusTimer->stop();
    AutoTimer->stop();
    m_host->starter().shutdown();
    Tray->remove();
}

void TMainForm::buildWindow()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    Actions = new ActionsPage(PageControl);
    GroupActions = new GroupActionsPage(PageControl);
    Archive = new ArchivePage(PageControl);
    Settings = new SettingsPage(PageControl);
    About = new AboutPage(PageControl);
    PageControl->addTab(Actions, QStringLiteral("Действия"));
    PageControl->addTab(GroupActions, QStringLiteral("Гр. действия"));
    PageControl->addTab(Archive, QStringLiteral("Архивация"));
    PageControl->addTab(Settings, QStringLiteral("Настройки"));
    PageControl->addTab(About, QStringLiteral("О программе"));
    layout->addWidget(PageControl, 3);

    m_history = new ExchangeHistory(this);
    History = new HistoryBox(m_history->lines(), this);
    layout->addWidget(History, 1);

    auto* bottom = new QHBoxLayout;
    CloseBtn = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    auto* help = new HelpLink(QStringLiteral("index.html"), this);
    help->setObjectName(QStringLiteral("MainHelp"));
    bottom->addWidget(help);
    bottom->addStretch(1);
    bottom->addWidget(CloseBtn);
    layout->addLayout(bottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    const int widths[] = { 130, 130, 50 };
    const QString texts[]
        = { QStringLiteral("Загр.:"), QStringLiteral("Выгр.:"), QStringLiteral("Загр.->Выгр.:") };
    for (int i = 0; i < 3; ++i) {
        StatusPanels[size_t(i)] = new QLabel(texts[i], StatusBar1);
        StatusPanels[size_t(i)]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[size_t(i)]->setFixedWidth(widths[i]);
        StatusBar1->addWidget(StatusPanels[size_t(i)]);
    }
    layout->addWidget(StatusBar1);

    Tray = new TrayIcon(this);
    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName(QStringLiteral("StatusTimer"));
    StatusTimer->setInterval(500);
    AutoTimer = new QTimer(this);
    AutoTimer->setObjectName(QStringLiteral("AutoTimer"));
    AutoTimer->setInterval(10000);

    m_status = std::make_unique<StatusView>(
        Actions->RBDLV, GroupActions->GDLV, StatusPanels, Archive->ArcStatusLabel);
    m_host->setHistory(m_history);
    m_host->setTray(Tray);
    Actions->installEventFilter(this);
}

void TMainForm::connectActions()
{
    const auto on = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(Actions->RecCurBtn, &QPushButton::clicked, &TMainForm::RecCurBtnClick);
    on(Actions->SendCurBtn, &QPushButton::clicked, &TMainForm::SendCurBtnClick);
    on(Actions->RecSendBtn, &QPushButton::clicked, &TMainForm::RecSendBtnClick);
    on(Actions->RecAllBtn, &QPushButton::clicked, &TMainForm::RecAllBtnClick);
    on(Actions->SendAllBtn, &QPushButton::clicked, &TMainForm::SendAllBtnClick);
    on(Actions->RecSendAllBtn, &QPushButton::clicked, &TMainForm::RecSendAllBtnClick);
    on(Actions->SpeedButton1, &QToolButton::clicked, &TMainForm::SpeedButton1Click);
    on(Actions->SpeedButton2, &QToolButton::clicked, &TMainForm::SpeedButton2Click);
    on(Actions->SpeedButton3, &QToolButton::clicked, &TMainForm::SpeedButton3Click);
    on(Actions->CopyDBBtn, &QToolButton::clicked, &TMainForm::CopyDBBtnClick);
    on(Actions->RBDLV, &QTreeWidget::itemDoubleClicked, &TMainForm::SpeedButton2Click);
    on(Tray->RecAllMI, &QAction::triggered, &TMainForm::RecAllBtnClick);
    on(Tray->SendAllMI, &QAction::triggered, &TMainForm::SendAllBtnClick);
    on(Tray->RecSendAllMI, &QAction::triggered, &TMainForm::RecSendAllBtnClick);
    on(Tray->CloseMI, &QAction::triggered, &TMainForm::CloseBtnClick);
    on(CloseBtn, &QPushButton::clicked, &TMainForm::CloseBtnClick);
    on(StatusTimer, &QTimer::timeout, &TMainForm::StatusTimerTimer);
    connect(Tray, &TrayIcon::showWindowRequested, this, &TMainForm::showWindow);
    connect(Settings->AutoOffCB, &QCheckBox::toggled, this, &TMainForm::AutoOffCBClick);
    connect(AutoTimer, &QTimer::timeout, this, &TMainForm::AutoTimerTimer);
    connect(
        Settings, &SettingsPage::optionsChanged, this, [this] { m_host->setOptions(Settings->options()); });
    connect(History->ClearLogBtn, &QToolButton::clicked, m_history, &ExchangeHistory::clear);
    on(History->SaveLogBtn, &QToolButton::clicked, &TMainForm::SaveLogBtnClick);
    on(Settings->SpeedButton10, &QPushButton::clicked, &TMainForm::SpeedButton10Click);
    on(Archive->ArcDBBtn, &QPushButton::clicked, &TMainForm::ArcDBBtnClick);
    connect(Archive, &ArchivePage::valuesChanged, this, [this] { m_host->setArcOptions(Archive->values()); });
    connect(m_host.get(), &ThreadedJobHost::lastArcChanged, this,
        [this](const QDateTime& moment) { guarded([this, moment] { automaticArchiveStarted(moment); }); });
    const QList<HelpLink*> links = findChildren<HelpLink*>();
    for (HelpLink* link : links)
        connect(link, &HelpLink::helpRequested, this, [this](const QString& page) { showHelpPage(page); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // TabSheet1Show: the list is fresh every time the page comes into view; when nothing in the
    // database has changed since it was filled, it is fresh already.
    if (watched == Actions && event->type() == QEvent::Show && m_databaseReady)
        guarded([this] { Actions->FillBaseListIfChanged(); });
    return QWidget::eventFilter(watched, event);
}

void TMainForm::SaveLogBtnClick()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить историю обмена в файл"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    dialog.setNameFilters({ QStringLiteral("Текстовый файл (*.rtf)"), QStringLiteral("Все файлы (*.*)") });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveHistoryTo(dialog.selectedFiles().constFirst());
}

void TMainForm::saveHistoryTo(const QString& path)
{
    m_history->saveRtf(path, History->LogRE->font().family());
}

void TMainForm::SpeedButton10Click()
{
    m_host->sound().play(Settings->SoundFilenameEdit->text());
}

void TMainForm::ArcDBBtnClick()
{
    m_host->setArcOptions(Archive->values());
    m_host->startArchive();
}

void TMainForm::automaticArchiveStarted(const QDateTime& moment)
{
    Archive->setLastArc(moment);
    SaveSettings();
}

void TMainForm::FillBaseList()
{
    Actions->FillBaseList();
}

void TMainForm::RefreshGDLV()
{
    GroupActions->RefreshGDLV();
}

AppSettings TMainForm::currentSettings() const
{
    AppSettings settings = m_settings;
    settings.rbdlvWidths = columnWidths(Actions->RBDLV);
    settings.gdlvWidths = columnWidths(GroupActions->GDLV);
    settings.main = Settings->options();
    settings.net = m_settings.net; // no window edits them; kept as the file had them
    settings.arc = Archive->values();
    settings.helpForm = m_windows->help()->placement();
    settings.helpForm.minimized = m_windows->help()->isMinimized();
    settings.itemEditForm = m_windows->itemEdit()->placement();
    settings.itemEditForm.minimized = m_windows->itemEdit()->isMinimized();
    return settings;
}

void TMainForm::LoadSettings()
{
    ReadAutoStartState();
    AppSettings defaults;
    defaults.rbdlvWidths = columnWidths(Actions->RBDLV);
    defaults.gdlvWidths = columnWidths(GroupActions->GDLV);
    defaults.helpForm = m_windows->help()->placement();
    defaults.itemEditForm = m_windows->itemEdit()->placement();
    try {
        m_settings = SettingsFile().read(defaults);
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
        m_settings = defaults;
    }
    setColumnWidths(Actions->RBDLV, m_settings.rbdlvWidths);
    setColumnWidths(GroupActions->GDLV, m_settings.gdlvWidths);
    Settings->setOptions(m_settings.main);
    AutoOffCBClick();
    Archive->setValues(m_settings.arc);
    m_host->setOptions(Settings->options());
    NetTimeouts::setDefaults(m_settings.net.timeouts());
    m_windows->help()->applyPlacement(m_settings.helpForm);
    m_windows->itemEdit()->applyPlacement(m_settings.itemEditForm);
}

void TMainForm::SaveSettings()
{
    ApplyAutoStartState();
    const AppSettings settings = currentSettings();
    SettingsFile().write(settings);
    m_settings = settings;
}

void TMainForm::ReadAutoStartState()
{
    Settings->AsServiceRB->setChecked(ServiceManager().isAutoStart());
    Settings->AsProgramRB->setChecked(Autostart().isEnabled());
    Settings->AutoStartCB->setChecked(
        Settings->AsServiceRB->isChecked() || Settings->AsProgramRB->isChecked());
    Settings->AutoStartCBClick();
}

void TMainForm::ApplyAutoStartState()
{
    const bool autoStart = Settings->AutoStartCB->isChecked();
    try {
        if (autoStart && Settings->AsProgramRB->isChecked())
            Autostart().enable();
        else
            Autostart().disable();
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
    }
    const ServiceManager service;
    // Without the right to write the unit folder the service is left alone, as the service manager
    // would refuse an ordinary user.
    if (!service.ensure())
        return;
    try {
        service.setStart(autoStart && Settings->AsServiceRB->isChecked());
    } catch (const Failure&) { }
}

void TMainForm::addTrayIcon()
{
    Tray->add();
}

void TMainForm::handleRequest(int number, qint32 argument)
{
    switch (number) {
    case 0x402:
        m_host->startLoad(argument, -1);
        break;
    case 0x403:
        m_host->startUnload(argument, false, -1);
        break;
    case 0x404:
        m_host->startLoadUnload(argument, false, -1);
        break;
    case 0x405:
        m_host->startAll(0);
        break;
    case 0x406:
        m_host->startAll(1);
        break;
    case 0x407:
        m_host->startAll(2);
        break;
    case InstanceChannel::ShowWindowRequest:
        showWindow();
        break;
    default:
        break;
    }
}

void TMainForm::showWindow()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::end()
{
    m_ending = true;
    StatusTimer->stop();
    AutoTimer->stop();
    Tray->remove();
    close();
    Q_EMIT finished();
}

void TMainForm::closeProgram()
{
    if (m_mode == Mode::Service)
        return;
    try {
        SaveSettings();
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
    }
    end();
}

bool TMainForm::jobsRunning()
{
    const RunningLists& lists = m_host->lists();
    if (m_host->starter().runningJobs() > 0 || lists.arcRunning)
        return true;
    for (const RunList list : { RunList::Rec, RunList::Send, RunList::Auto, RunList::GD }) {
        if (!lists.ids(list).isEmpty())
            return true;
    }
    return false;
}

void TMainForm::CloseBtnClick()
{
    if (m_mode == Mode::Service)
        return;
    // 1C is left to finish what it began, but the user should know that jobs are cut short.
    if (jobsRunning() && !MessageFunnel::ask(kJobsRunningQuestion))
        return;
    closeProgram();
}

void TMainForm::stopService()
{
    try {
        SaveSettings();
    } catch (const Failure& failure) {
        // A box would hold up the stop; the journal keeps standard error.
        MessageFunnel::headlessDefault({ MessageFunnel::Kind::Error, windowTitle(), failure.text() });
    }
    end();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    event->ignore();
    if (Tray->isShown() || m_mode == Mode::Service) {
        hide();
        return;
    }
    // Without a tray nothing could bring a hidden window back: the close box ends the program.
    if (!MessageFunnel::ask(jobsRunning() ? kJobsRunningQuestion : QStringLiteral("Закрыть программу?")))
        return;
    closeProgram();
    if (m_ending)
        event->accept();
}

void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Without a tray the window stays minimised in the task bar.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_ending && Tray->isShown()) {
        // Minimising hides the window into the tray; hiding from inside the state change confuses
        // some window managers, so it waits for the event loop.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

bool TMainForm::newBase()
{
    TExchangeForm form(m_host.get(), *m_windows, this);
    return form.NewBase();
}

bool TMainForm::editBase(qint32 id)
{
    TExchangeForm form(m_host.get(), *m_windows, this);
    return form.EditBase(id);
}

void TMainForm::showHelpPage(const QString& page)
{
    m_windows->help()->ShowHelpPage(QStringLiteral("Help/") + page);
}

void TMainForm::RecCurBtnClick()
{
    if (!Actions->RBDLV->selectedItems().isEmpty())
        m_host->startLoad(Actions->selectedId(), -1);
}

void TMainForm::SendCurBtnClick()
{
    if (!Actions->RBDLV->selectedItems().isEmpty())
        m_host->startUnload(Actions->selectedId(), false, -1);
}

void TMainForm::RecSendBtnClick()
{
    if (!Actions->RBDLV->selectedItems().isEmpty())
        m_host->startLoadUnload(Actions->selectedId(), false, -1);
}

void TMainForm::RecAllBtnClick()
{
    m_host->startAll(0);
}

void TMainForm::SendAllBtnClick()
{
    m_host->startAll(1);
}

void TMainForm::RecSendAllBtnClick()
{
    m_host->startAll(2);
}

void TMainForm::SpeedButton1Click()
{
    if (newBase())
        FillBaseList();
}

void TMainForm::SpeedButton2Click()
{
    if (Actions->RBDLV->selectedItems().isEmpty())
        return;
    if (editBase(Actions->selectedId()))
        FillBaseList();
}

void TMainForm::SpeedButton3Click()
{
    Actions->deleteSelected();
}

void TMainForm::CopyDBBtnClick()
{
    Actions->copySelected();
}

void TMainForm::StatusTimerTimer()
{
    m_status->refresh(m_host->lists());
}

void TMainForm::AutoOffCBClick()
{
    if (Settings->AutoOffCB->isChecked())
        AutoTimer->stop();
    else if (!m_ending && !m_ticking)
        AutoTimer->start();
}

void TMainForm::AutoTimerTimer()
{
    if (m_ticking)
        return;
    AutoTimer->stop();
    m_ticking = true;
    // Whatever the tick did, the next one comes 10 s after it ended, unless schedules were switched off
    // meanwhile (the error box lets the user reach the option).
    const auto again = qScopeGuard([this] {
        m_ticking = false;
        AutoOffCBClick();
    });
    // Without a usable settings database there is nothing to schedule, and its error was shown at start.
    if (m_databaseReady)
        guarded([this] {
            if (!m_scheduleTick) {
                m_scheduleTick = std::make_unique<ScheduleTick>(*m_host);
                m_scheduleReader = std::make_unique<ScheduleReader>();
            }
            // The window goes on while the reader reads; a tick overtaken by the program's end is
            // dropped.
            m_scheduleReader->tick(*m_scheduleTick, [this] { return m_ending; });
        });
}
