/*
 * Builds the settings page in code and converts between its controls and a MainOptions.
 * setOptions() fills the controls and options() reads them back; options without a control travel
 * through m_kept. Each change of a control that belongs to MainOptions emits optionsChanged(),
 * whether the user or setOptions() made it. Three click rules enable or disable the controls that
 * depend on a check box. The automatic start controls and the alert box stay outside MainOptions,
 * and the main form reads and fills them directly.
 */
#include "ui/main/SettingsPage.h"

#include "ui/exchange/FileDialog.h"
#include "ui/main/AlertBox.h"
#include "ui/main/HelpLink.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns the widget with its own type, so that it can be created, named and assigned to a typed
// member in one expression.
template<class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The parent both owns the button and supplies the style its folder icon is taken from.
QToolButton* browseButton(QWidget* parent, const char* name, const QString& hint)
{
    auto* button = named(new QToolButton(parent), name);
    button->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    return button;
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    SettingsPC = named(new QTabWidget(this), "SettingsPC");
    layout->addWidget(SettingsPC);

    auto* general = new QWidget(SettingsPC);
    auto* generalLayout = new QVBoxLayout(general);
    AutoStartCB = named(
        new QCheckBox(QStringLiteral("Автоматически запускать программу при старте системы"), general),
        "AutoStartCB");
    AsServiceRB = named(new QRadioButton(QStringLiteral("Как службу"), general), "AsServiceRB");
    AsProgramRB = named(
        new QRadioButton(QStringLiteral("Как программу (при входе в систему)"), general), "AsProgramRB");
    // Exclusive, yet both may be off (no start with the system).
    for (QRadioButton* radio : { AsServiceRB, AsProgramRB })
        radio->setAutoExclusive(false);
    // Only switching on acts. Checking one button unchecks the other, whose toggled(false) then
    // does nothing, so the two handlers cannot call each other endlessly.
    connect(AsServiceRB, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            AsProgramRB->setChecked(false);
    });
    connect(AsProgramRB, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            AsServiceRB->setChecked(false);
    });
    generalLayout->addWidget(AutoStartCB);
    for (QRadioButton* radio : { AsServiceRB, AsProgramRB }) {
        auto* row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(radio);
        generalLayout->addLayout(row);
    }
    auto* oneC = new QGroupBox(QStringLiteral("1C"), general);
    auto* oneCLayout = new QVBoxLayout(oneC);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("Путь к 1С:"), oneC));
    PathTo1CEdit = named(new QLineEdit(oneC), "PathTo1CEdit");
    pathRow->addWidget(PathTo1CEdit, 1);
    SpeedButton4 = browseButton(oneC, "SpeedButton4", QStringLiteral("Указать путь к 1С"));
    pathRow->addWidget(SpeedButton4);
    oneCLayout->addLayout(pathRow);
    MinimizeConfCB = named(
        new QCheckBox(QStringLiteral("Сворачивать окно конфигуратор при запуске"), oneC), "MinimizeConfCB");
    oneCLayout->addWidget(MinimizeConfCB);
    // Used only when "Путь к 1С" names a Windows program (.exe), which then runs through Wine.
    auto* wine = new QGridLayout;
    wine->addWidget(new QLabel(QStringLiteral("Префикс Wine:"), oneC), 0, 0);
    WinePrefixEdit = named(new QLineEdit(oneC), "WinePrefixEdit");
    // A placeholder is not part of text(): while the field is empty, options() returns an empty
    // prefix and not this hint.
    WinePrefixEdit->setPlaceholderText(QStringLiteral("по пути к 1С (папка над drive_c) или ~/.wine"));
    WinePrefixEdit->setToolTip(QStringLiteral("Папка префикса Wine, в котором установлена 1С (для 1С с "
                                              "расширением .exe)"));
    wine->addWidget(WinePrefixEdit, 0, 1);
    WinePrefixBtn = browseButton(oneC, "WinePrefixBtn", QStringLiteral("Указать префикс Wine"));
    wine->addWidget(WinePrefixBtn, 0, 2);
    wine->addWidget(new QLabel(QStringLiteral("Команда Wine:"), oneC), 1, 0);
    WineCommandEdit = named(new QLineEdit(oneC), "WineCommandEdit");
    WineCommandEdit->setToolTip(
        QStringLiteral("Программа, которой запускается 1С для Windows (по умолчанию wine)"));
    wine->addWidget(WineCommandEdit, 1, 1);
    oneCLayout->addLayout(wine);
    generalLayout->addWidget(oneC);
    generalLayout->addStretch(1);
    SettingsPC->addTab(general, QStringLiteral("Общие"));

    auto* debug = new QWidget(SettingsPC);
    auto* debugLayout = new QVBoxLayout(debug);
    DetailMesCB = named(new QCheckBox(QStringLiteral("Вывод детальных сообщений"), debug), "DetailMesCB");
    NoClose1CCB = named(new QCheckBox(QStringLiteral("Не закрывать 1С после запуска"), debug), "NoClose1CCB");
    ShowConfMsgCB
        = named(new QCheckBox(QStringLiteral("Выводить сообщения конфигуратора"), debug), "ShowConfMsgCB");
    ConfErrOnlyShowCB = named(new QCheckBox(QStringLiteral("Только ошибки"), debug), "ConfErrOnlyShowCB");
    AutoOffCB = named(new QCheckBox(QStringLiteral("Отключить все расписания"), debug), "AutoOffCB");
    SaveLogCB = named(new QCheckBox(QStringLiteral("Сохранять историю обмена в файл"), debug), "SaveLogCB");
    debugLayout->addWidget(DetailMesCB);
    debugLayout->addWidget(NoClose1CCB);
    debugLayout->addWidget(ShowConfMsgCB);
    // Indented to show that the box depends on the one above it; ShowConfMsgCBClick() enables it.
    auto* indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(ConfErrOnlyShowCB);
    debugLayout->addLayout(indented);
    debugLayout->addWidget(AutoOffCB);
    debugLayout->addWidget(SaveLogCB);
    debugLayout->addStretch(1);
    SettingsPC->addTab(debug, QStringLiteral("Отладка"));

    auto* alerts = new QWidget(SettingsPC);
    auto* alertsLayout = new QVBoxLayout(alerts);
    ShowInTrayCB
        = named(new QCheckBox(QStringLiteral("Выводить оповещение возле часов при успешном обмене"), alerts),
            "ShowInTrayCB");
    alertsLayout->addWidget(ShowInTrayCB);
    auto* soundRow = new QHBoxLayout;
    SoundAlertCB = named(new QCheckBox(QStringLiteral("При обновлении больше"), alerts), "SoundAlertCB");
    SoundTimeoutSE = named(new QSpinBox(alerts), "SoundTimeoutSE");
    // The spin box clamps what setOptions() gives it: a timeout of 0 is shown, and returned by
    // options(), as 1.
    SoundTimeoutSE->setRange(1, 99999);
    soundRow->addWidget(SoundAlertCB);
    soundRow->addWidget(SoundTimeoutSE);
    soundRow->addWidget(new QLabel(QStringLiteral("минут"), alerts));
    soundRow->addStretch(1);
    alertsLayout->addLayout(soundRow);
    auto* fileRow = new QHBoxLayout;
    SoundFileLabel = named(new QLabel(QStringLiteral("проигрывать файл:"), alerts), "SoundFileLabel");
    SoundFilenameEdit = named(new QLineEdit(alerts), "SoundFilenameEdit");
    SpeedButton9 = browseButton(alerts, "SpeedButton9", QString());
    SpeedButton10 = named(new QPushButton(QStringLiteral("&Прослушать"), alerts), "SpeedButton10");
    fileRow->addSpacing(20);
    fileRow->addWidget(SoundFileLabel);
    fileRow->addWidget(SoundFilenameEdit, 1);
    fileRow->addWidget(SpeedButton9);
    fileRow->addWidget(SpeedButton10);
    alertsLayout->addLayout(fileRow);
    // Has its own values and its own change signal, which the main form connects separately;
    // options() does not include them.
    Alert = new AlertBox(alerts);
    alertsLayout->addWidget(Alert);
    alertsLayout->addStretch(1);
    SettingsPC->addTab(alerts, QStringLiteral("Оповещения"));

    // Placed below the tab widget and not on a tab, so it stays in sight on all the inner pages.
    // The main form finds it among its child widgets to connect it.
    Help = named(new HelpLink(QStringLiteral("interface.html"), this), "SettingsHelp");
    layout->addWidget(Help, 0, Qt::AlignRight);

    // toggled() also fires when code changes a box, which clicked() would not do, so the dependent
    // controls follow setOptions() too.
    connect(AutoStartCB, &QCheckBox::toggled, this, &SettingsPage::AutoStartCBClick);
    connect(ShowConfMsgCB, &QCheckBox::toggled, this, &SettingsPage::ShowConfMsgCBClick);
    connect(SoundAlertCB, &QCheckBox::toggled, this, &SettingsPage::SoundAlertCBClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &SettingsPage::SpeedButton4Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &SettingsPage::SpeedButton9Click);
    connect(WinePrefixBtn, &QToolButton::clicked, this, &SettingsPage::WinePrefixBtnClick);
    // AutoStartCB and its two radio buttons are left out because options() does not read them. A
    // new control for a MainOptions field has to be added here or to the connections below, as
    // well as to options() and setOptions(); otherwise its changes are not announced.
    for (QCheckBox* box : { DetailMesCB, NoClose1CCB, MinimizeConfCB, ShowConfMsgCB, ConfErrOnlyShowCB,
             AutoOffCB, ShowInTrayCB, SoundAlertCB, SaveLogCB })
        connect(box, &QCheckBox::toggled, this, &SettingsPage::optionsChanged);
    for (QLineEdit* edit : { PathTo1CEdit, SoundFilenameEdit, WinePrefixEdit, WineCommandEdit })
        connect(edit, &QLineEdit::textChanged, this, &SettingsPage::optionsChanged);
    connect(SoundTimeoutSE, &QSpinBox::valueChanged, this, &SettingsPage::optionsChanged);

    // Gives the controls and m_kept the default values, and sets the enabled state of the controls
    // that depend on ShowConfMsgCB and SoundAlertCB.
    setOptions(MainOptions {});
    // setOptions() does not touch AutoStartCB, and a new check box is unchecked without any
    // signal, so the radio buttons have to be disabled by a direct call.
    AutoStartCBClick();
}

// Starts from the last options set and overwrites each field that has a control. Thus
// historyMaxLines, which the main form uses but this page does not show, survives a load and save.
// A new field with a control must be read here, or the user's change would be lost to the kept
// value.
MainOptions SettingsPage::options() const
{
    MainOptions options = m_kept;
    options.pathTo1C = PathTo1CEdit->text();
    options.detailMes = DetailMesCB->isChecked();
    options.noClose1C = NoClose1CCB->isChecked();
    options.minimizeConf = MinimizeConfCB->isChecked();
    options.showConfMsg = ShowConfMsgCB->isChecked();
    options.confErrOnlyShow = ConfErrOnlyShowCB->isChecked();
    options.autoOff = AutoOffCB->isChecked();
    options.showInTray = ShowInTrayCB->isChecked();
    options.soundAlert = SoundAlertCB->isChecked();
    options.soundTimeout = SoundTimeoutSE->value();
    options.soundFilename = SoundFilenameEdit->text();
    options.saveLog = SaveLogCB->isChecked();
    options.winePrefix = WinePrefixEdit->text();
    options.wineCommand = WineCommandEdit->text();
    return options;
}

// Each control that really changes emits optionsChanged() at once, so a slot that calls options()
// midway sees new values mixed with old ones. When only fields without a control differ, no signal
// comes at all. The caller therefore has to pass the final options on itself, as the main form
// does after loading.
void SettingsPage::setOptions(const MainOptions& options)
{
    m_kept = options;
    PathTo1CEdit->setText(options.pathTo1C);
    DetailMesCB->setChecked(options.detailMes);
    NoClose1CCB->setChecked(options.noClose1C);
    MinimizeConfCB->setChecked(options.minimizeConf);
    ShowConfMsgCB->setChecked(options.showConfMsg);
    // Called directly because setChecked() emits nothing when the box already has that state.
    ShowConfMsgCBClick();
    ConfErrOnlyShowCB->setChecked(options.confErrOnlyShow);
    AutoOffCB->setChecked(options.autoOff);
    ShowInTrayCB->setChecked(options.showInTray);
    SoundAlertCB->setChecked(options.soundAlert);
    SoundTimeoutSE->setValue(options.soundTimeout);
    SoundFilenameEdit->setText(options.soundFilename);
    // Needed for the same reason: an unchanged check box would not run the rule.
    SoundAlertCBClick();
    SaveLogCB->setChecked(options.saveLog);
    WinePrefixEdit->setText(options.winePrefix);
    WineCommandEdit->setText(options.wineCommand);
}

// Only greys the box out and leaves its mark alone. With messages off and errors only checked,
// options() still returns confErrOnlyShow as true, and the choice is back when messages are
// switched on again.
void SettingsPage::ShowConfMsgCBClick()
{
    ConfErrOnlyShowCB->setEnabled(ShowConfMsgCB->isChecked());
}

void SettingsPage::SoundAlertCBClick()
{
    const bool on = SoundAlertCB->isChecked();
    // The element type is spelled out because the pointers are of different classes, from which no
    // common type would be deduced. The timeout field is not in the list and stays editable.
    for (QWidget* widget :
        std::initializer_list<QWidget*> { SoundFileLabel, SoundFilenameEdit, SpeedButton9, SpeedButton10 })
        widget->setEnabled(on);
}

// The marks of the radio buttons are kept while they are disabled. The main form tests AutoStartCB
// together with each of them, so a leftover mark starts nothing.
void SettingsPage::AutoStartCBClick()
{
    AsServiceRB->setEnabled(AutoStartCB->isChecked());
    AsProgramRB->setEnabled(AutoStartCB->isChecked());
}

void SettingsPage::SpeedButton4Click()
{
    const QString file = FileDialog::openFile(this, QStringLiteral("Выбор пути к 1С"), PathTo1CEdit->text(),
        { QStringLiteral("Исполняемый файл (*.exe)"), QStringLiteral("Все фалы (*)") });
    // An empty result leaves the old path in place. A new one goes through setText(), whose
    // textChanged() announces the change like typing does.
    if (!file.isEmpty())
        PathTo1CEdit->setText(file);
}

void SettingsPage::SpeedButton9Click()
{
    const QString file = FileDialog::openFile(this, QStringLiteral("Выбор звукового файла"),
        SoundFilenameEdit->text(), { QStringLiteral("*.wav (*.wav)") });
    if (!file.isEmpty())
        SoundFilenameEdit->setText(file);
}

void SettingsPage::WinePrefixBtnClick()
{
    // Opens at the current prefix, or in the home folder when none is entered.
    const QString folder = FileDialog::folder(this, QStringLiteral("Выбор каталога"),
        WinePrefixEdit->text().isEmpty() ? QDir::homePath() : WinePrefixEdit->text());
    if (!folder.isEmpty())
        WinePrefixEdit->setText(folder);
}
