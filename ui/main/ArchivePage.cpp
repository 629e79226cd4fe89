/*
 * Builds the page that edits an ArcOptions record: the base, its login, the archive folder and the
 * automatic schedule. setValues loads a record into the controls and values reads one back; edits
 * made in between are announced through valuesChanged. The base path lives in m_dbPath:
 * OneSPathCBChange copies it from the combo box, and FillArcBases uses it to find the row again
 * when the list is rebuilt, on loading and on show. Two click handlers keep the schedule fields
 * enabled in step with the check box and the radio buttons. The page starts no archiving itself.
 */
#include "ui/main/ArchivePage.h"

#include "jobs/OneSFiles.h"
#include "jobs/OneSTitle.h"
#include "platform/NameOrder.h"
#include "platform/RussianDate.h"
#include "store/DbValue.h"
#include "ui/exchange/FileDialog.h"
#include "ui/main/Guarded.h"
#include "ui/main/HelpLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returns the same pointer with its own type, so that creating, naming and assigning a widget fit
// in one expression.
template<class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Both schedule rows take their picker from here, so they show the time alike: 24 hours with
// seconds, as 23:05:09.
QTimeEdit* timePicker(QWidget* parent, const char* name)
{
    auto* picker = named(new QTimeEdit(parent), name);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

} // namespace

// The order is widgets, connections, defaults. The defaults come last so that the handlers already
// run for them; the valuesChanged signals they cause reach no outside listener, since nobody can
// have connected to the page yet.
ArchivePage::ArchivePage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* base = new QGroupBox(this);
    auto* grid = new QGridLayout(base);
    OneSPathCB = named(new QComboBox(base), "OneSPathCB");
    OneSPathCB->setEditable(true);
    // With the default policy, Enter would add the typed path to the list, which is meant for
    // registered bases.
    OneSPathCB->setInsertPolicy(QComboBox::NoInsert);
    SpeedButton11 = named(new QToolButton(base), "SpeedButton11");
    SpeedButton11->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton11->setAutoRaise(true);
    TypeDBLabel = named(new QLabel(QStringLiteral("??"), base), "TypeDBLabel");
    Label53 = named(
        new QLabel(
            QStringLiteral("Путь к ИБ не должен оканчиваться на слеш. Например, c:\\Bases1C\\Trade"), base),
        "Label53");
    Label53->setWordWrap(true);
    ArcLoginEdit = named(new QLineEdit(base), "ArcLoginEdit");
    ArcPswEdit = named(new QLineEdit(base), "ArcPswEdit");
    ArcPswEdit->setEchoMode(QLineEdit::Password);
    ArcPathEdit = named(new QLineEdit(base), "ArcPathEdit");
    SpeedButton12 = named(new QToolButton(base), "SpeedButton12");
    SpeedButton12->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton12->setAutoRaise(true);
    grid->addWidget(new QLabel(QStringLiteral("Путь к ИБ:"), base), 0, 0);
    grid->addWidget(OneSPathCB, 0, 1);
    grid->addWidget(SpeedButton11, 0, 2);
    grid->addWidget(TypeDBLabel, 0, 3);
    grid->addWidget(Label53, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Пользователь:"), base), 2, 0);
    grid->addWidget(ArcLoginEdit, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль:"), base), 3, 0);
    grid->addWidget(ArcPswEdit, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Архив ложить в:"), base), 4, 0);
    grid->addWidget(ArcPathEdit, 4, 1);
    grid->addWidget(SpeedButton12, 4, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(base);

    auto* actionRow = new QHBoxLayout;
    ArcDBBtn = named(new QPushButton(QStringLiteral("Выполнить &архивацию"), this), "ArcDBBtn");
    ArcStatusLabel = named(new QLabel(QStringLiteral("|"), this), "ArcStatusLabel");
    actionRow->addWidget(ArcDBBtn);
    actionRow->addWidget(ArcStatusLabel, 1);
    ArcKeepSE = named(new QSpinBox(this), "ArcKeepSE");
    ArcKeepSE->setRange(0, ArcOptions::kMaxKeep);
    // QSpinBox shows this text in place of its minimum, so 0 appears as "все". With another
    // minimum the text would stand for that number instead.
    ArcKeepSE->setSpecialValueText(QStringLiteral("все"));
    ArcKeepSE->setToolTip(QStringLiteral(
        "Старые архивы сверх этого числа удаляются после успешной архивации; 0 - хранить все"));
    actionRow->addWidget(named(new QLabel(QStringLiteral("Хранить архивов:"), this), "ArcKeepLabel"));
    actionRow->addWidget(ArcKeepSE);
    layout->addLayout(actionRow);
    ArcResultLabel = named(new QLabel(this), "ArcResultLabel");
    ArcResultLabel->setWordWrap(true);
    // With the automatic format, a result line that looks like HTML would be rendered as markup.
    ArcResultLabel->setTextFormat(Qt::PlainText);
    ArcResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ArcResultLabel->hide();
    layout->addWidget(ArcResultLabel);

    auto* automatic = new QGroupBox(this);
    auto* autoGrid = new QGridLayout(automatic);
    ArcDBAutoCB = named(
        new QCheckBox(QStringLiteral("Выполнять архивацию ИБ автоматически"), automatic), "ArcDBAutoCB");
    ArcDayRB = named(new QRadioButton(QStringLiteral("По дням недели"), automatic), "ArcDayRB");
    ArcDayCB = named(new QComboBox(automatic), "ArcDayCB");
    // The index of an entry is what values() stores as dayType: 0 is Monday, 6 is Sunday, 7 is
    // every day. Reordering the entries would change the meaning of stored settings.
    ArcDayCB->addItems({ QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
        QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб"), QStringLiteral("Вс"),
        QStringLiteral("Каждый день") });
    ArcDayTimeDTP = timePicker(automatic, "ArcDayTimeDTP");
    // Having the same parent as ArcDayRB makes the two buttons exclusive: checking one clears the
    // other.
    ArcMonthRB = named(new QRadioButton(QStringLiteral("Каждый месяц"), automatic), "ArcMonthRB");
    ArcMonthDaySE = named(new QSpinBox(automatic), "ArcMonthDaySE");
    ArcMonthDaySE->setRange(1, 31);
    Label20 = named(new QLabel(QStringLiteral("числа в"), automatic), "Label20");
    ArcMonthTimeDTP = timePicker(automatic, "ArcMonthTimeDTP");
    Label21 = named(new QLabel(QStringLiteral("Последняя автоархивация выполнялась:"), automatic), "Label21");
    LastArcLabel = named(new QLabel(automatic), "LastArcLabel");
    autoGrid->addWidget(ArcDBAutoCB, 0, 0, 1, 4);
    autoGrid->addWidget(ArcDayRB, 1, 0);
    autoGrid->addWidget(ArcDayCB, 1, 1);
    autoGrid->addWidget(ArcDayTimeDTP, 1, 3);
    autoGrid->addWidget(ArcMonthRB, 2, 0);
    autoGrid->addWidget(ArcMonthDaySE, 2, 1);
    autoGrid->addWidget(Label20, 2, 2);
    autoGrid->addWidget(ArcMonthTimeDTP, 2, 3);
    autoGrid->addWidget(Label21, 3, 0, 1, 2);
    autoGrid->addWidget(LastArcLabel, 3, 2, 1, 2);
    layout->addWidget(automatic);
    layout->addStretch(1);
    Help = named(new HelpLink(QStringLiteral("arc.html"), this), "ArcHelp");
    layout->addWidget(Help, 0, Qt::AlignRight);

    // This fires on each keystroke as well as on a choice from the list, so OneSPathCBChange also
    // sees half-typed paths.
    connect(OneSPathCB, &QComboBox::currentTextChanged, this,
        [this] { guarded([this] { OneSPathCBChange(); }); });
    connect(ArcDBAutoCB, &QCheckBox::toggled, this, &ArchivePage::ArcDBAutoCBClick);
    // Switching between the buttons toggles both, so the handler runs twice. It reads the state of
    // the buttons rather than the signal's argument, so the last run settles the fields.
    connect(ArcDayRB, &QRadioButton::toggled, this, &ArchivePage::ArcDayRBClick);
    connect(ArcMonthRB, &QRadioButton::toggled, this, &ArchivePage::ArcDayRBClick);
    connect(
        SpeedButton11, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton11Click(); }); });
    connect(
        SpeedButton12, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton12Click(); }); });

    // OneSPathCB is left out of the connections below because OneSPathCBChange emits the signal
    // itself, after m_dbPath has the new text. A listener called sooner would get the old path
    // from values().
    const auto changed = [this] { Q_EMIT valuesChanged(); };
    for (QLineEdit* edit : { ArcLoginEdit, ArcPswEdit, ArcPathEdit })
        connect(edit, &QLineEdit::textChanged, this, changed);
    for (QAbstractButton* button :
        std::initializer_list<QAbstractButton*> { ArcDBAutoCB, ArcDayRB, ArcMonthRB })
        connect(button, &QAbstractButton::toggled, this, changed);
    connect(ArcDayCB, &QComboBox::currentIndexChanged, this, changed);
    for (QTimeEdit* picker : { ArcDayTimeDTP, ArcMonthTimeDTP })
        connect(picker, &QTimeEdit::timeChanged, this, changed);
    for (QSpinBox* spin : { ArcMonthDaySE, ArcKeepSE })
        connect(spin, &QSpinBox::valueChanged, this, changed);

    ArcOptions defaults;
    ArcLoginEdit->setText(defaults.login);
    ArcPathEdit->setText(defaults.path);
    ArcDayRB->setChecked(true);
    // The check box starts unchecked and has sent no signal, so only this direct call greys the
    // radio buttons and the last-run labels.
    ArcDBAutoCBClick();
    setLastArc({});
}

bool ArchivePage::event(QEvent* event)
{
    // TabSheet5Show: the list of registered bases may have changed since the page was last shown.
    if (event->type() == QEvent::Show)
        guarded([this] { FillArcBases(); });
    return QWidget::event(event);
}

// The path and the last run come from members, not controls: m_dbPath follows the combo box
// through OneSPathCBChange, and LastArcLabel holds only formatted text.
ArcOptions ArchivePage::values() const
{
    ArcOptions values;
    values.dbPath = m_dbPath;
    values.login = ArcLoginEdit->text();
    values.password = ArcPswEdit->text();
    values.path = ArcPathEdit->text();
    values.dbAuto = ArcDBAutoCB->isChecked();
    values.byDay = ArcDayRB->isChecked();
    values.dayType = ArcDayCB->currentIndex();
    values.dayTime = ArcDayTimeDTP->time();
    values.monthDay = ArcMonthDaySE->value();
    values.monthTime = ArcMonthTimeDTP->time();
    values.lastArc = m_lastArc;
    values.keep = ArcKeepSE->value();
    return values;
}

// Emits valuesChanged several times on the way. A listener that calls values() meanwhile gets a
// mixture, such as the new path with the previous login.
void ArchivePage::setValues(const ArcOptions& values)
{
    // Must precede FillArcBases, which looks this path up in the new list.
    m_dbPath = values.dbPath;
    FillArcBases();
    ArcLoginEdit->setText(values.login);
    ArcPswEdit->setText(values.password);
    ArcPathEdit->setText(values.path);
    ArcDBAutoCB->setChecked(values.dbAuto);
    ArcDBAutoCBClick();
    ArcDayRB->setChecked(values.byDay);
    // Both buttons are set because the checked one of an exclusive pair ignores setChecked(false).
    // When byDay is false, it is this line that clears ArcDayRB.
    ArcMonthRB->setChecked(!values.byDay);
    // An index outside the list is pulled to the nearest end: 9 selects entry 7, -1 selects entry
    // 0.
    ArcDayCB->setCurrentIndex(qBound(0, values.dayType, ArcDayCB->count() - 1));
    ArcDayTimeDTP->setTime(values.dayTime);
    ArcMonthDaySE->setValue(values.monthDay);
    ArcMonthTimeDTP->setTime(values.monthTime);
    setLastArc(values.lastArc);
    ArcKeepSE->setValue(values.keep);
}

// Until setOptionsSource has supplied a function, the bases are looked up with default
// MainOptions.
void ArchivePage::FillArcBases()
{
    QStringList paths = OneSTitle::baseFolders(m_options ? m_options() : MainOptions {});
    std::sort(
        paths.begin(), paths.end(), [](const QString& a, const QString& b) { return NameOrder::less(a, b); });
    const QString remembered = m_dbPath;
    {
        // Without the blocker, clear() and the refill would each run OneSPathCBChange and announce
        // passing states, an empty path among them. The single call after the block updates the
        // label and m_dbPath once, for the final selection.
        const QSignalBlocker blocker(OneSPathCB);
        OneSPathCB->clear();
        OneSPathCB->addItems(paths);
        const qsizetype match = paths.indexOf(remembered);
        // The match is exact, including case. With "/a" and "/b" listed and "/b" remembered the
        // index is 1; a path not in the list gives 0, and an empty list gives -1.
        OneSPathCB->setCurrentIndex(match >= 0 ? int(match) : (paths.isEmpty() ? -1 : 0));
        if (paths.isEmpty())
            OneSPathCB->setEditText(QString());
    }
    OneSPathCBChange();
}

void ArchivePage::OneSPathCBChange()
{
    const QString path = OneSPathCB->currentText();
    TypeDBLabel->setText(OneSFiles::kindText(OneSFiles::kind(path)));
    m_dbPath = path;
    Q_EMIT valuesChanged();
}

// The whole group is switched first, then ArcDayRBClick narrows it to the chosen row. In the
// reverse order both rows would end up enabled.
void ArchivePage::ArcDBAutoCBClick()
{
    const bool on = ArcDBAutoCB->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> { ArcDayRB, ArcDayCB, ArcDayTimeDTP, ArcMonthRB,
             ArcMonthDaySE, ArcMonthTimeDTP, Label21, LastArcLabel })
        widget->setEnabled(on);
    ArcDayRBClick();
}

// A row is enabled only if automatic archiving is on and its own button is checked. With archiving
// on and ArcMonthRB checked, the day list and its time are grey while the month fields are open;
// with archiving off, both rows are grey.
void ArchivePage::ArcDayRBClick()
{
    const bool byDay = ArcDBAutoCB->isChecked() && ArcDayRB->isChecked();
    const bool byMonth = ArcDBAutoCB->isChecked() && ArcMonthRB->isChecked();
    ArcDayCB->setEnabled(byDay);
    ArcDayTimeDTP->setEnabled(byDay);
    ArcMonthDaySE->setEnabled(byMonth);
    ArcMonthTimeDTP->setEnabled(byMonth);
    Label20->setEnabled(byMonth);
}

void ArchivePage::SpeedButton11Click()
{
    const QString folder
        = FileDialog::folder(this, QStringLiteral("Выбор каталога"), OneSPathCB->currentText());
    if (folder.isEmpty())
        return;
    OneSPathCB->setEditText(folder);
    // Picking the folder that is already shown changes no text and so sends no signal; the direct
    // call still refreshes the storage kind.
    OneSPathCBChange();
}

void ArchivePage::SpeedButton12Click()
{
    QString folder = FileDialog::folder(this, QStringLiteral("Выбор каталога"), ArcPathEdit->text());
    if (folder.isEmpty())
        return;
    // One trailing slash is cut, so "/srv/arc/" becomes "/srv/arc"; the length check keeps the
    // root "/" from becoming empty.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    ArcPathEdit->setText(folder);
}

// Keeps the moment as given for values() and emits valuesChanged even if it equals the previous
// one.
void ArchivePage::setLastArc(const QDateTime& moment)
{
    m_lastArc = moment;
    const bool never = !moment.isValid() || moment == DbValue::zeroDateTime();
    LastArcLabel->setText(never ? QStringLiteral("никогда") : RussianDate::dateTime(moment));
    Q_EMIT valuesChanged();
}

void ArchivePage::showArcResult(const QString& line, bool isError)
{
    ArcResultLabel->setText(line);
    // The empty style sheet clears the red left by an earlier error.
    ArcResultLabel->setStyleSheet(isError ? QStringLiteral("color: red; font-weight: bold;") : QString());
    ArcResultLabel->show();
}
