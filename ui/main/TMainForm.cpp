#include "ui/main/TMainForm.h"

#include "jobs/JobLine.h"
#include "jobs/ScheduleReader.h"
#include "jobs/ScheduleTick.h"
#include "jobs/SpentBatchFiles.h"
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/InstanceChannel.h"
#include "platform/MessageFunnel.h"
#include "platform/NetTimeouts.h"
#include "platform/ProgramFolder.h"
#include "platform/ServiceManager.h"
#include "store/CompactionGate.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "store/SettingsFile.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/FileDialog.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/main/AboutPage.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/AlertBox.h"
#include "ui/main/AppIcon.h"
#include "ui/main/ArchivePage.h"
#include "ui/main/BaseListRead.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/GroupActionsPage.h"
#include "ui/main/Guarded.h"
#include "ui/main/HelpLink.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/HistoryView.h"
#include "ui/main/MainJobHost.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/StatusPanel.h"
#include "ui/main/StatusView.h"
#include "ui/main/TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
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
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace {

// Runs of the list's ids that the window and the helper take in turn at start.
constexpr int kEarlyReadRuns = 32;

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
    | Qt::WindowCloseButtonHint;
// The size the window opens with when the settings file has none.
constexpr QSize kFirstSize(501, 504);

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
    // The file's check and compaction take a while with thousands of bases; they use no connection
    // and show nothing, so they run while the widgets are built (or here, when no thread can be made).
    // Once the file is known to be sound, the list of bases is read meanwhile.
    const QString databasePath = Database::path();
    Database::closeConnection();
    const auto gate = std::make_shared<CompactionGate>();
    // With thousands of bases the helper, done with its own writing, reads a share of them.
    const auto earlyRead = std::make_shared<BaseListRead>(kEarlyReadRuns);
    gate->setHelp([earlyRead](sqlite3* handle) { earlyRead->take(handle); });
    std::future<SettingsDatabase::FileCheck> fileCheck
        = std::async(std::launch::async | std::launch::deferred,
            [databasePath, gate] { return SettingsDatabase::check(databasePath, gate.get()); });
    // Also when this constructor fails: the helper must not wait for a read that never comes.
    const auto readEnded = qScopeGuard([gate] { gate->readDone(); });
    buildWindow();
    connectActions();
    // The exchange dialog's windows need nothing of the file: made before waiting for its check, they
    // take none of the time a long check leaves the window.
    m_windows = std::make_unique<ExchangeWindows>();
    m_windows->help()->installEventFilter(this);
    m_windows->itemEdit()->installEventFilter(this);

    deleteDirTree(ProgramFolder::file(QStringLiteral("TempFiles")));
    std::optional<ActionsPage::BaseRows> readEarly;
    if (fileCheck.wait_for(std::chrono::seconds(0)) != std::future_status::deferred
        && gate->waitUntilOpen()) {
        earlyRead->take();
        readEarly = earlyRead->rows();
    }
    gate->readDone();
    SettingsDatabase::FileCheck check;
    try {
        check = fileCheck.get();
        m_databaseReady = SettingsDatabase::open(databasePath, check);
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
    }
    if (m_databaseReady) {
        guarded([this, &readEarly, &check] {
            // The rows read during the compaction stand when nothing else has written to the file
            // since (the upgrade of an older file does); the stamp is taken before that is asked.
            const Database::ChangeStamp stamp = Database::changeStamp();
            if (readEarly && !readEarly->failure && !check.othersWroteSinceCheck())
                Actions->showBaseList(std::move(*readEarly), stamp);
            else
                FillBaseList();
        });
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
    GroupActions->setUp(m_host.get(), m_windows.get());

    const QList<QLayout*> layouts = findChildren<QLayout*>();
    for (QLayout* inner : layouts) {
        inner->setContentsMargins(4, 4, 4, 4);
        inner->setSpacing(3);
    }
    layout()->setContentsMargins(4, 4, 4, 0);
    // It may grow; it never shrinks below its first size, nor below what the fonts of this desktop need.
    setMinimumSize(minimumSizeHint().expandedTo(kFirstSize));
    resizeWithin(kFirstSize);
}

TMainForm::~TMainForm()
{
    // Running jobs end first, while everything they report to is still whole; no timer may start
    // or show anything meanwhile.
    StatusTimer->stop();
    AutoTimer->stop();
    BaseListRefresh->stop();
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
    Archive->setOptionsSource([this] { return Settings->options(); });
    About = new AboutPage(PageControl);
    PageControl->addTab(Actions, QStringLiteral("Действия"));
    PageControl->addTab(GroupActions, QStringLiteral("Гр. действия"));
    PageControl->addTab(Archive, QStringLiteral("Архивация"));
    PageControl->addTab(Settings, QStringLiteral("Настройки"));
    PageControl->addTab(About, QStringLiteral("О программе"));
    m_history = new ExchangeHistory(this);
    History = new HistoryBox(m_history->lines(), this);
    // The history is what a user reads for months: it takes most of the room a larger window gives.
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("MainSplitter"));
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(PageControl);
    Splitter->addWidget(History);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 2);
    layout->addWidget(Splitter, 1);

    auto* bottom = new QHBoxLayout;
    CloseBtn = new QPushButton(QStringLiteral("За&крыть"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    auto* help = new HelpLink(QStringLiteral("index.html"), this);
    help->setObjectName(QStringLiteral("MainHelp"));
    bottom->addWidget(help);
    bottom->addStretch(1);
    bottom->addWidget(CloseBtn);
    setTabOrder(help, CloseBtn);
    layout->addLayout(bottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    const int widths[] = { 130, 130, 50 };
    const QString texts[]
        = { QStringLiteral("Загр.:"), QStringLiteral("Выгр.:"), QStringLiteral("Загр.->Выгр.:") };
    for (int i = 0; i < 3; ++i) {
        StatusPanels[size_t(i)] = new StatusPanel(texts[i], widths[i], StatusBar1);
        StatusPanels[size_t(i)]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusBar1->addWidget(StatusPanels[size_t(i)]);
    }
    layout->addWidget(StatusBar1);

    Tray = new TrayIcon(this);
    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName(QStringLiteral("StatusTimer"));
    StatusTimer->setInterval(500);
    BaseListRefresh = new QTimer(this);
    BaseListRefresh->setObjectName(QStringLiteral("BaseListRefresh"));
    BaseListRefresh->setSingleShot(true);
    BaseListRefresh->setInterval(0);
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
    // The keys of a list: Insert adds, Enter edits, Delete deletes.
    for (const auto& [keys, handler] :
        { std::pair { QKeySequence(Qt::Key_Insert), &TMainForm::SpeedButton1Click },
            { QKeySequence(Qt::Key_Return), &TMainForm::SpeedButton2Click },
            { QKeySequence(Qt::Key_Enter), &TMainForm::SpeedButton2Click },
            { QKeySequence(QKeySequence::Delete), &TMainForm::SpeedButton3Click } }) {
        auto* action = new QAction(Actions->RBDLV);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        Actions->RBDLV->addAction(action);
        on(action, &QAction::triggered, handler);
    }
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
    on(History->OpenLogsBtn, &QToolButton::clicked, &TMainForm::OpenLogsBtnClick);
    on(Settings->SpeedButton10, &QPushButton::clicked, &TMainForm::SpeedButton10Click);
    on(Archive->ArcDBBtn, &QPushButton::clicked, &TMainForm::ArcDBBtnClick);
    connect(Archive, &ArchivePage::valuesChanged, this, [this] { m_host->setArcOptions(Archive->values()); });
    connect(Settings->Alert, &AlertBox::valuesChanged, this,
        [this] { m_host->setAlertOptions(Settings->Alert->values()); });
    connect(Settings->Alert, &AlertBox::testRequested, this,
        [this](const AlertOptions& values) { m_host->sendTestAlert(values); });
    // The user waits for the trial letter: its outcome comes in a box too, not only in the history.
    connect(m_host.get(), &ThreadedJobHost::testAlertSent, this, [](const QString& to) {
        MessageFunnel::information(QStringLiteral("Пробное письмо отправлено на ") + to + u'.');
    });
    connect(
        m_host.get(), &ThreadedJobHost::testAlertFailed, this, [](const QString& to, const QString& reason) {
            MessageFunnel::error(QStringLiteral("Не удалось отправить пробное письмо")
                + (to.isEmpty() ? QString() : QStringLiteral(" на ") + to) + QStringLiteral(": ") + reason);
        });
    connect(m_host.get(), &MainJobHost::archiveEnded, this, [this](const JobOutcome& outcome) {
        Archive->showArcResult(outcome.failed()
                ? outcome.lastError
                : JobLine::compose(Clock::instance().now(), QStringLiteral("Архивация"),
                    outcome.name + QStringLiteral(" выполнена.")),
            outcome.failed());
    });
    // Several jobs ending at once refill the list once.
    connect(m_host.get(), &MainJobHost::baseJobEnded, BaseListRefresh, qOverload<>(&QTimer::start));
    connect(BaseListRefresh, &QTimer::timeout, this, [this] { guarded([this] { refreshBaseList(); }); });
    connect(m_host.get(), &ThreadedJobHost::lastArcChanged, this,
        [this](const QDateTime& moment) { guarded([this, moment] { automaticArchiveStarted(moment); }); });
    const QList<HelpLink*> links = findChildren<HelpLink*>();
    for (HelpLink* link : links)
        connect(link, &HelpLink::helpRequested, this, [this](const QString& page) { showHelpPage(page); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Besides the page, the help and mailbox windows are watched: whether they were ever on the screen.
    if (event->type() == QEvent::Show && watched != Actions && m_displayed)
        m_shown.insert(watched);
    // TabSheet1Show: the list is fresh every time the page comes into view; when nothing in the
    // database has changed since it was filled, it is fresh already.
    if (watched == Actions && event->type() == QEvent::Show && m_databaseReady)
        guarded([this] { Actions->FillBaseListIfChanged(); });
    return QWidget::eventFilter(watched, event);
}

void TMainForm::SaveLogBtnClick()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить историю обмена в файл"));
    FileDialog::setUp(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    dialog.setNameFilters({ QStringLiteral("Текстовый файл (*.rtf)"), QStringLiteral("Все файлы (*.*)") });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveHistoryTo(dialog.selectedFiles().constFirst());
}

void TMainForm::OpenLogsBtnClick()
{
    const QString folder = HistoryFiles::folder();
    if (!QFileInfo(folder).isDir()) {
        MessageFunnel::information(QStringLiteral("Папки журналов \"%1\" пока нет: история обмена пишется в "
                                                  "файлы, когда на странице \"Настройки\" (\"Отладка\") "
                                                  "включено \"Сохранять историю обмена в файл\".")
                                       .arg(folder));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        MessageFunnel::error(
            QStringLiteral("Не удалось открыть папку журналов \"%1\": не найдена программа для просмотра "
                           "папок. Журналы - текстовые файлы по одному на день.")
                .arg(folder));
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

void TMainForm::refreshBaseList()
{
    // A hidden list is filled afresh when its page comes into view.
    if (!m_databaseReady || m_ending || !Actions->isVisible())
        return;
    QScrollBar* scroll = Actions->RBDLV->verticalScrollBar();
    const int position = scroll->value();
    FillBaseList();
    scroll->setValue(position);
    StatusTimerTimer();
}

void TMainForm::RefreshGDLV()
{
    GroupActions->RefreshGDLV();
}

AppSettings TMainForm::currentSettings() const
{
    AppSettings settings = m_settings;
    // A window nobody saw has only the sizes the program gave it (the offscreen screen is 800 wide):
    // the file keeps what the user last left, and gains no keys.
    settings.rbdlvWidths.clear();
    settings.gdlvWidths.clear();
    settings.mainForm = MainFormSize();
    settings.helpForm = WindowPlacement();
    settings.itemEditForm = WindowPlacement();
    if (m_shown.contains(this)) {
        settings.rbdlvWidths = columnWidths(Actions->RBDLV);
        settings.gdlvWidths = columnWidths(GroupActions->GDLV);
        settings.mainForm = mainFormSize();
    }
    if (m_shown.contains(m_windows->help())) {
        settings.helpForm = m_windows->help()->placement();
        settings.helpForm.minimized = m_windows->help()->isMinimized();
    }
    if (m_shown.contains(m_windows->itemEdit())) {
        settings.itemEditForm = m_windows->itemEdit()->placement();
        settings.itemEditForm.minimized = m_windows->itemEdit()->isMinimized();
    }
    settings.main = Settings->options();
    settings.net = m_settings.net; // no window edits them; kept as the file had them
    settings.arc = Archive->values();
    settings.arc.keptPassword = m_settings.arc.keptPassword;
    settings.alert = Settings->Alert->values();
    settings.alert.keptPassword = m_settings.alert.keptPassword;
    return settings;
}

void TMainForm::fitWrappedTexts()
{
    // A layout's minimum height counts a wrapped text as one line, and the splitter knows nothing of
    // heights for widths: at the narrowest width a page may need more. The pages have their real widths
    // only once shown, and at the minimum width they are as much narrower as the window is.
    layout()->activate();
    const QWidget* shown = PageControl->currentWidget();
    const int narrowest = shown->width() - (width() - minimumWidth());
    int need = 0;
    for (int i = 0; i < PageControl->count(); ++i) {
        const QWidget* page = PageControl->widget(i);
        need = std::max({ need, page->minimumSizeHint().height(), page->minimumHeight() });
        if (page->layout() && page->layout()->hasHeightForWidth())
            need = std::max(need, page->layout()->minimumHeightForWidth(narrowest));
    }
    PageControl->setMinimumHeight(need + PageControl->height() - shown->height());
    layout()->invalidate();
    setMinimumSize(minimumSize().expandedTo(layout()->totalMinimumSize()));
}

void TMainForm::resizeWithin(const QSize& wanted)
{
    QSize size = wanted.expandedTo(minimumSize());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        size = size.boundedTo(room.size()).expandedTo(minimumSize());
        resize(size);
        move(room.center() - rect().center());
    } else {
        resize(size);
    }
}

MainFormSize TMainForm::mainFormSize() const
{
    MainFormSize size;
    const QSize normal = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
    size.width = normal.width();
    size.height = normal.height();
    size.maximized = isMaximized();
    const QList<int> parts = Splitter->sizes();
    size.historyHeight = parts.size() == 2 ? parts.at(1) : 0;
    return size;
}

void TMainForm::applyMainFormSize(const MainFormSize& size)
{
    if (size.width > 0 && size.height > 0)
        resizeWithin(QSize(size.width, size.height));
    if (size.historyHeight > 0) {
        m_historyHeight = size.historyHeight;
        if (isVisible())
            applyHistoryHeight();
    }
    if (size.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::applyHistoryHeight()
{
    // The splitter shares out its own height, which it has only once the window is laid out.
    layout()->activate();
    const QList<int> parts = Splitter->sizes();
    const int total = parts.size() == 2 ? parts.at(0) + parts.at(1) : 0;
    const int pages = std::max(PageControl->minimumHeight(), PageControl->minimumSizeHint().height());
    if (total > pages) {
        const int history = std::clamp(m_historyHeight, History->minimumSizeHint().height(), total - pages);
        Splitter->setSizes({ total - history, history });
    }
    m_historyHeight = 0;
}

void TMainForm::LoadSettings()
{
    ReadAutoStartState();
    AppSettings defaults;
    defaults.rbdlvWidths = columnWidths(Actions->RBDLV);
    defaults.gdlvWidths = columnWidths(GroupActions->GDLV);
    defaults.mainForm = mainFormSize();
    defaults.helpForm = m_windows->help()->placement();
    defaults.itemEditForm = m_windows->itemEdit()->placement();
    try {
        m_settings = SettingsFile().read(defaults);
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
        m_settings = defaults;
    }
    for (const QString& notice : SettingsFile().keptPasswordNotices(m_settings))
        MessageFunnel::warning(notice);
    setColumnWidths(Actions->RBDLV, m_settings.rbdlvWidths);
    setColumnWidths(GroupActions->GDLV, m_settings.gdlvWidths);
    applyMainFormSize(m_settings.mainForm);
    Settings->setOptions(m_settings.main);
    m_history->lines().setMaxRows(m_settings.main.historyMaxLines);
    AutoOffCBClick();
    Archive->setValues(m_settings.arc);
    m_host->setOptions(Settings->options());
    NetTimeouts::setDefaults(m_settings.net.timeouts());
    m_windows->help()->applyPlacement(m_settings.helpForm);
    m_windows->itemEdit()->applyPlacement(m_settings.itemEditForm);
    Settings->Alert->setValues(m_settings.alert);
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
    // Without the right to change the service it is left alone, as the service manager would refuse an
    // ordinary user.
    try {
        ServiceManager().setStart(autoStart && Settings->AsServiceRB->isChecked());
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

QString TMainForm::runningWorkQuestion()
{
    if (!jobsRunning())
        return QString();
    const RunningLists& lists = m_host->lists();
    const QList<qint32>& groups = lists.ids(RunList::GD);
    // Threads that are neither a group action nor the archive job are exchanges, also those that
    // have not reached their list yet.
    bool exchange = m_host->starter().runningJobs() > int(groups.size()) + (lists.arcRunning ? 1 : 0);
    for (const RunList list : { RunList::Rec, RunList::Send, RunList::Auto })
        exchange = exchange || !lists.ids(list).isEmpty();
    QStringList work;
    if (exchange)
        work.append(QStringLiteral("задания обмена"));
    QStringList names;
    for (int row = 0; row < GroupActions->GDLV->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = GroupActions->GDLV->topLevelItem(row);
        if (groups.contains(item->data(0, Qt::UserRole).toInt()))
            names.append(QLatin1Char('"') + item->text(1) + QLatin1Char('"'));
    }
    if (!groups.isEmpty())
        work.append(
            (groups.size() == 1 ? QStringLiteral("групповое действие") : QStringLiteral("групповые действия"))
            + (names.isEmpty() ? QString() : QLatin1Char(' ') + names.join(QStringLiteral(", "))));
    if (lists.arcRunning)
        work.append(QStringLiteral("архивация ИБ"));
    const bool several = work.size() > 1 || exchange || groups.size() > 1;
    QString text = (several ? QStringLiteral("Выполняются ") : QStringLiteral("Выполняется "))
        + (work.size() > 1 ? work.mid(0, work.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" и ")
                    + work.constLast()
                           : work.value(0))
        + QStringLiteral(". Закрыть программу?");
    // 1C is left to finish what it began, but the user should know that the work is cut short.
    if (exchange)
        text += QStringLiteral(" 1С завершит начатый обмен сама.");
    else if (lists.arcRunning)
        text += QStringLiteral(" 1С завершит начатую архивацию сама.");
    return text;
}

void TMainForm::CloseBtnClick()
{
    if (m_mode == Mode::Service)
        return;
    const QString question = runningWorkQuestion();
    if (!question.isEmpty() && !MessageFunnel::ask(question))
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
    const QString question = runningWorkQuestion();
    if (!MessageFunnel::ask(question.isEmpty() ? QStringLiteral("Закрыть программу?") : question))
        return;
    closeProgram();
    if (m_ending)
        event->accept();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_displayed)
        m_shown.insert(this);
    if (!m_fittedWrappedTexts) {
        m_fittedWrappedTexts = true;
        fitWrappedTexts();
    }
    if (m_historyHeight > 0)
        applyHistoryHeight();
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
    m_windows->help()->ShowHelpPage(QStringLiteral("Help/") + page, this);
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
    // Also when no job ends for a while: a day after its end, a job's files go.
    SpentBatchFiles::removeExpired();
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
