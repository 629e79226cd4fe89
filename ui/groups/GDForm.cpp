/*
 * Builds and runs a modal editor for one group action: its name, its schedule and two scrolling
 * lists of rows, conditions and actions. A load function fills the controls and then keeps
 * values() as a snapshot in m_shown; changed() compares a fresh values() with it, and reject()
 * passes the answer on to the question about unsaved changes. accept() writes through GDStore,
 * where m_id decides between insert and update. The controls must be filled before exec(), since
 * the snapshot belongs to that step.
 */
#include "ui/groups/GDForm.h"

#include "groups/GDStore.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/MessageFunnel.h"
#include "ui/exchange/DialogButtonRow.h"
#include "ui/exchange/DialogKeys.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/UnsavedChanges.h"
#include "ui/groups/ItemDoForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Index of the last entry of m_dayCB: 0 to 6 are the weekdays, 7 is every day, 8 is the interval
// mode. The index itself is stored as the action's type, so reordering the entries would change
// what stored actions mean.
constexpr int kPeriodic = 8;
// Each box shows this many rows before it scrolls.
constexpr int kVisibleRows = 2;

QSpinBox* makeSpin(const char* name, int minimum, int maximum, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setMinimumWidth(100);
    return spin;
}

QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// host and windows are kept as a pointer and a reference and are not owned, so both must outlive
// the dialog.
TGDForm::TGDForm(JobHost* host, const ExchangeWindows& windows, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_windows(windows)
{
    setObjectName(QStringLiteral("GDForm"));
    setWindowTitle(QStringLiteral("Настройка группового действия"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("NameEdit"));
    m_nameEdit->setMaxLength(50);
    auto* nameLine = new QHBoxLayout;
    nameLine->addWidget(caption(QStringLiteral("Наимменование:"), m_nameEdit, this));
    nameLine->addWidget(m_nameEdit, 1);

    m_autoStartCB = new QCheckBox(QStringLiteral("Запускать по расписанию"), this);
    m_autoStartCB->setObjectName(QStringLiteral("AutoStartCB"));
    m_dayCB = new QComboBox(this);
    m_dayCB->setObjectName(QStringLiteral("DayCB"));
    m_dayCB->addItems({ QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
        QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб"), QStringLiteral("Вс"),
        QStringLiteral("Каждый день"), QStringLiteral("Через период") });
    m_dayCB->setMaxVisibleItems(9);
    m_dayCB->setCurrentIndex(kPeriodic);
    m_dayLabel = caption(QStringLiteral("Режим:"), m_dayCB, this);
    m_timeDTP = new QTimeEdit(this);
    m_timeDTP->setObjectName(QStringLiteral("TimeDTP"));
    m_timeDTP->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    const QTime now = Clock::instance().now().time();
    // Rebuilt from whole seconds, because the field shows no milliseconds and values() would
    // otherwise return a part the user cannot see.
    m_timeDTP->setTime(QTime(now.hour(), now.minute(), now.second()));
    m_timeLabel = caption(QStringLiteral("Время:"), m_timeDTP, this);
    m_intervalSE = makeSpin("IntervalSE", 3, 10000, this);
    m_intervalSE->setValue(10);
    m_intervalLabel = caption(QStringLiteral("Через (мин.):"), m_intervalSE, this);
    auto* schedule = new QHBoxLayout;
    schedule->addWidget(m_autoStartCB);
    schedule->addSpacing(12);
    schedule->addWidget(m_dayLabel);
    schedule->addWidget(m_dayCB);
    schedule->addSpacing(12);
    // The time and the interval share one place; only one of them is shown.
    auto* when = new QGridLayout;
    when->addWidget(m_timeLabel, 0, 0);
    when->addWidget(m_timeDTP, 0, 1);
    when->addWidget(m_intervalLabel, 0, 0);
    when->addWidget(m_intervalSE, 0, 1);
    schedule->addLayout(when);
    schedule->addStretch();

    m_period1SE = makeSpin("Period1SE", 10, 99999999, this);
    m_period2SE = makeSpin("Period2SE", 2, 99999999, this);
    QWidget* conditions = buildBox(QStringLiteral("Условия"), "AddTimeBtn", "ScrollBox1", &m_addTimeBtn,
        caption(QStringLiteral("Период опроса (сек.):"), m_period1SE, this), m_period1SE, &m_conditions);
    QWidget* actions = buildBox(QStringLiteral("Действия"), "BitBtn1", "ScrollBox2", &m_bitBtn1,
        caption(QStringLiteral("Таймаут ожидания условий (мин.):"), m_period2SE, this), m_period2SE,
        &m_actions);
    conditions->setObjectName(QStringLiteral("ConditionsGB"));
    actions->setObjectName(QStringLiteral("ActionsGB"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameLine);
    layout->addLayout(schedule);
    layout->addWidget(conditions, 1);
    layout->addWidget(actions, 1);
    layout->addLayout(DialogButtonRow::build(this, QStringLiteral("Label10"), [this] { Image1Click(); }));

    connect(m_autoStartCB, &QCheckBox::clicked, this, &TGDForm::AutoStartCBClick);
    connect(m_dayCB, &QComboBox::currentIndexChanged, this, &TGDForm::DayCBChange);
    connect(m_addTimeBtn, &QPushButton::clicked, this, &TGDForm::AddTimeBtnClick);
    connect(m_bitBtn1, &QPushButton::clicked, this, &TGDForm::BitBtn1Click);
    DialogKeys::install(this);
    // Runs before fixSize(), so that the size is measured with one of the two pairs sharing the
    // grid cells hidden.
    AutoStartCBClick();
    fixSize();
}

// The rows are deleted by Qt as children of the scroll boxes; the two row lists own nothing.
TGDForm::~TGDForm() = default;

// Puts the button, label and spin box in a line above an empty scroll area. The new button goes
// back through `button`, and the scroll area with its row layout through `box`, which addRow()
// uses later.
QWidget* TGDForm::buildBox(const QString& title, const char* buttonName, const char* scrollName,
    QPushButton** button, QLabel* label, QSpinBox* spin, Box* box)
{
    auto* group = new QGroupBox(title, this);
    *button = new QPushButton(QStringLiteral("Добавить"), group);
    (*button)->setObjectName(QString::fromLatin1(buttonName));
    label->setParent(group);
    spin->setParent(group);
    auto* top = new QHBoxLayout;
    top->addWidget(*button);
    top->addStretch();
    top->addWidget(label);
    top->addWidget(spin);

    box->scroll = new QScrollArea(group);
    box->scroll->setObjectName(QString::fromLatin1(scrollName));
    box->scroll->setWidgetResizable(true);
    box->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is shown even with no rows, so the room for a row stays the same as rows are added,
    // and the width computed below can count the bar in.
    box->scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* rowsHost = new QWidget(box->scroll);
    rowsHost->setObjectName(box->scroll->objectName() + QStringLiteral("Rows"));
    box->rows = new QVBoxLayout(rowsHost);
    box->rows->setContentsMargins(2, 2, 2, 2);
    box->rows->setSpacing(2);
    // This stretch must stay the last item of the layout: it pushes the rows to the top, and
    // addRow() counts on it when choosing where to insert.
    box->rows->addStretch();
    box->scroll->setWidget(rowsHost);
    {
        // Rows never scroll sideways, so the box is as wide as a row, and as high as a few of them.
        TItemDoForm probe(this, rowsHost);
        // The probe is a real row made just to be measured and is never put in the layout. It
        // lives on the stack with rowsHost as its parent, so it has to go before rowsHost does;
        // the enclosing block sees to that.
        const QSize row = probe.minimumSizeHint().expandedTo(probe.sizeHint());
        const QMargins margins = box->rows->contentsMargins();
        box->scroll->setMinimumWidth(row.width() + margins.left() + margins.right()
            + box->scroll->verticalScrollBar()->sizeHint().width() + 2 * box->scroll->frameWidth());
        // With rows 40 high, a spacing of 2 and margins of 2, two rows need 2 * 40 + 1 * 2 + 2 + 2
        // = 86, plus the frame on both sides.
        box->scroll->setMinimumHeight(kVisibleRows * row.height() + (kVisibleRows - 1) * box->rows->spacing()
            + margins.top() + margins.bottom() + 2 * box->scroll->frameWidth());
    }
    auto* layout = new QVBoxLayout(group);
    layout->addLayout(top);
    layout->addWidget(box->scroll, 1);
    return group;
}

void TGDForm::fixSize()
{
    // The layout is brought up to date first, so the hint below reflects what is visible now. The
    // size is then fixed for good; further rows make the boxes scroll and do not make the dialog
    // grow.
    layout()->activate();
    setFixedSize(layout()->totalSizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TGDForm::NewGroupAction()
{
    loadNewGroupAction();
    return exec() == QDialog::Accepted;
}

bool TGDForm::EditGroupAction(qint32 id)
{
    if (!loadGroupAction(id))
        return false;
    return exec() == QDialog::Accepted;
}

// Day, time and interval are not set here, so a freshly made dialog keeps what the constructor
// chose: interval mode, the current time and 10 minutes.
void TGDForm::loadNewGroupAction()
{
    clearRows();
    m_id = 0;
    m_nameEdit->clear();
    m_autoStartCB->setChecked(false);
    // setChecked() does not emit clicked(), the signal this handler is connected to, so it has to
    // be called by hand.
    AutoStartCBClick();
    m_period1SE->setValue(60);
    m_period2SE->setValue(10);
    m_shown = values();
    // The user names a new group action first.
    m_nameEdit->setFocus();
    m_nameEdit->selectAll();
}

// A false result comes before any control is filled and before the snapshot is taken, which is why
// EditGroupAction() does not go on to exec().
bool TGDForm::loadGroupAction(qint32 id)
{
    clearRows();
    m_id = id;
    const std::optional<GroupAction> action = GDStore::load(id);
    if (!action)
        return false;
    m_nameEdit->setText(action->name);
    m_autoStartCB->setChecked(action->autoStart);
    AutoStartCBClick();
    m_dayCB->setCurrentIndex(action->type);
    // Time and interval are both loaded, though one of them is hidden, so values() hands the
    // hidden one back and an edit does not lose it.
    m_timeDTP->setTime(action->time);
    m_intervalSE->setValue(action->interval);
    // currentIndexChanged() is silent when the index stays the same; the direct call sets the
    // visible pair in either case.
    DayCBChange();
    m_period1SE->setValue(action->period1);
    m_period2SE->setValue(action->period2);
    for (const GroupActionItem& item : action->conditions)
        AddTimeBtnClick()->load(item);
    for (const GroupActionItem& item : action->actions)
        BitBtn1Click()->load(item);
    // Taken from the controls and not from the stored record, so an adjustment made by a control
    // does not count as the user's change. A stored interval of 1 shows as 3, the lowest allowed,
    // and the snapshot holds 3 too.
    m_shown = values();
    return true;
}

TItemDoForm* TGDForm::AddTimeBtnClick()
{
    return addRow(false);
}

TItemDoForm* TGDForm::BitBtn1Click()
{
    return addRow(true);
}

// Used for clicks and for loading alike, so a loaded row is an ordinary new row that load() then
// overwrites.
TItemDoForm* TGDForm::addRow(bool action)
{
    Box& box = action ? m_actions : m_conditions;
    auto* row = new TItemDoForm(this, box.scroll->widget());
    // The last layout item is the stretch. With two rows count() is 3, so the new row goes in at
    // index 2, after the rows and before the stretch.
    box.rows->insertWidget(box.rows->count() - 1, row);
    (action ? m_actionRows : m_conditionRows).append(row);
    row->show();
    // Scrolling waits for the event loop, because the new row has no final position until the
    // layout has run. The row may be deleted before that, for instance by clearRows(), hence the
    // guarded pointers.
    QTimer::singleShot(
        0, this, [scroll = QPointer<QScrollArea>(box.scroll), guard = QPointer<TItemDoForm>(row)] {
            if (scroll && guard)
                scroll->ensureWidgetVisible(guard);
        });
    return row;
}

void TGDForm::postRemoveRow(TItemDoForm* row)
{
    // The row asks from inside its own button handler, so it goes once that handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, guard = QPointer<TItemDoForm>(row)] {
            // The row may be gone by now, for instance when two removals were queued for it.
            if (guard)
                removeRow(guard);
        },
        Qt::QueuedConnection);
}

void TGDForm::removeRow(TItemDoForm* row)
{
    // A row sits in one of the two lists; the second is searched only when the first does not hold
    // it. Leaving the list comes before the delete, so no list keeps a dangling pointer, and a row
    // found in neither is not touched.
    if (m_conditionRows.removeOne(row) || m_actionRows.removeOne(row))
        delete row;
}

void TGDForm::clearRows()
{
    // Deleting a widget also takes it out of its layout, so the stretch remains and addRow() can
    // go on inserting before it.
    qDeleteAll(m_conditionRows);
    qDeleteAll(m_actionRows);
    m_conditionRows.clear();
    m_actionRows.clear();
}

// Disabled controls keep their values and values() still reads them, so switching the schedule off
// does not discard its settings.
void TGDForm::AutoStartCBClick()
{
    const bool on = m_autoStartCB->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> {
             m_dayLabel, m_dayCB, m_timeLabel, m_timeDTP, m_intervalLabel, m_intervalSE })
        widget->setEnabled(on);
    DayCBChange();
}

void TGDForm::DayCBChange()
{
    const bool periodic = m_dayCB->currentIndex() == kPeriodic;
    m_timeLabel->setVisible(!periodic);
    m_timeDTP->setVisible(!periodic);
    m_intervalLabel->setVisible(periodic);
    m_intervalSE->setVisible(periodic);
}

// Rows are read in list order, which is the order they were added in and the order they show on
// screen.
GroupAction TGDForm::values() const
{
    GroupAction action;
    action.name = m_nameEdit->text();
    action.autoStart = m_autoStartCB->isChecked();
    action.type = m_dayCB->currentIndex();
    action.time = m_timeDTP->time();
    action.interval = m_intervalSE->value();
    action.period1 = m_period1SE->value();
    action.period2 = m_period2SE->value();
    // A row can be without a base only while the base table is empty; it would name nothing.
    for (const TItemDoForm* row : m_conditionRows) {
        if (row->hasBase())
            action.conditions.append(row->item());
    }
    for (const TItemDoForm* row : m_actionRows) {
        if (row->hasBase())
            action.actions.append(row->item());
    }
    return action;
}

void TGDForm::accept()
{
    try {
        const GroupAction action = values();
        // m_id changes only once insert() has returned. After a failed insert it is still 0, so
        // the next "Ok" inserts again and does not update a record that was never made.
        if (m_id == 0)
            m_id = GDStore::insert(action, Clock::instance().now());
        else
            GDStore::update(m_id, action);
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
        // Returning without QDialog::accept() keeps exec() running, so the user can correct the
        // values or try again.
        return;
    }
    QDialog::accept();
}

// QDialog also calls this when the window is closed from its title bar, so that way out asks about
// changes as well.
void TGDForm::reject()
{
    UnsavedChanges::reject(*this, changed());
}

// Compares contents and not edits: a name that was altered and then typed back counts as
// unchanged.
bool TGDForm::changed() const
{
    return values() != m_shown;
}

void TGDForm::Image1Click()
{
    m_windows.help()->ShowHelpPage(QStringLiteral("Help/gd.html"), this);
}
