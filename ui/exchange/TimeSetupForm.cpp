/*
 * Edits one schedule entry and can start its action at once. load fills the widgets from a
 * ScheduleRowValues and values reads them back; the time window has no widgets here and sits in
 * three members that the shared time-window dialog reads and changes. The mode list decides which
 * timing fields are visible, and the chosen action decides whether the extra checkbox is enabled.
 * Removing the row and finding the base or the job host go through the owning form.
 */
#include "ui/exchange/TimeSetupForm.h"

#include "jobs/JobHost.h"
#include "platform/Clock.h"
#include "platform/MessageFunnel.h"
#include "ui/exchange/DialogKeys.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/TimeBorderForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Index of "Через период" in the mode list; it must change together with the order of the items
// there.
constexpr int kPeriodic = 8;

} // namespace

// The form must not be null: the constructor already asks it for the edited base.
TTimeSetupForm::TTimeSetupForm(TExchangeForm* form, QWidget* parent)
    : QFrame(parent)
    , m_form(form)
    , m_dayCB(new QComboBox(this))
    , m_timeLabel(new QLabel(QStringLiteral("Время:"), this))
    , m_timeDTP(new QTimeEdit(this))
    , m_intervalLabel(new QLabel(QStringLiteral("Через (мин.):"), this))
    , m_intervalSB(new QSpinBox(this))
    , m_timeBorderBtn(new QPushButton(QStringLiteral("Границы времени"), this))
    , m_dRecCB(new QRadioButton(QStringLiteral("Загр."), this))
    , m_dSendCB(new QRadioButton(QStringLiteral("Выгр."), this))
    , m_dAutoCB(new QRadioButton(QStringLiteral("Загр.->Выгр."), this))
    , m_writeIfReadCB(new QCheckBox(QStringLiteral("Выгружать если была загрузка"), this))
    , m_tryCountSE(new QSpinBox(this))
    , m_delTimeBtn(new QPushButton(QStringLiteral("Удалить"), this))
    , m_execBtn(new QPushButton(QStringLiteral("Выполнить"), this))
{
    setObjectName(QStringLiteral("TimeSetupForm"));
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_dayCB->setObjectName(QStringLiteral("DayCB"));
    // The item position is the value that values() returns as the day: 0 to 6 are Monday to
    // Sunday, 7 is every day and 8 is periodic. Reordering the items would change the meaning of
    // stored entries.
    m_dayCB->addItems({ QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
        QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб"), QStringLiteral("Вс"),
        QStringLiteral("Каждый день"), QStringLiteral("Через период") });
    m_dayCB->setMaxVisibleItems(9);
    m_dayCB->setCurrentIndex(kPeriodic);
    m_timeDTP->setObjectName(QStringLiteral("TimeDTP"));
    m_timeDTP->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    const QTime now = Clock::instance().now().time();
    // Rebuilding the time from its parts drops the milliseconds: 14:05:09.730 becomes 14:05:09.
    m_timeDTP->setTime(QTime(now.hour(), now.minute(), now.second()));
    m_intervalSB->setObjectName(QStringLiteral("IntervalSB"));
    m_intervalSB->setRange(1, 10000);
    m_intervalSB->setValue(10);
    m_timeBorderBtn->setObjectName(QStringLiteral("TimeBorderBtn"));
    m_timeBorderBtn->setToolTip(QStringLiteral("Обозначить границы начала и окночания"));
    m_dRecCB->setObjectName(QStringLiteral("DRecCB"));
    m_dSendCB->setObjectName(QStringLiteral("DSendCB"));
    m_dAutoCB->setObjectName(QStringLiteral("DAutoCB"));
    m_dAutoCB->setChecked(true);
    m_writeIfReadCB->setObjectName(QStringLiteral("WriteIfReadCB"));
    m_tryCountSE->setObjectName(QStringLiteral("TryCountSE"));
    m_tryCountSE->setRange(0, 1999999);
    m_delTimeBtn->setObjectName(QStringLiteral("DelTimeBtn"));
    m_execBtn->setObjectName(QStringLiteral("ExecBtn"));
    m_timeLabel->setBuddy(m_timeDTP);
    m_intervalLabel->setBuddy(m_intervalSB);

    // The group makes the three actions exclusive by itself, whichever parent widget the layouts
    // give the buttons.
    auto* actions = new QButtonGroup(this);
    actions->addButton(m_dRecCB);
    actions->addButton(m_dSendCB);
    actions->addButton(m_dAutoCB);

    auto* when = new QGroupBox(QStringLiteral("Время запуска"), this);
    auto* whenGrid = new QGridLayout(when);
    auto* dayLabel = new QLabel(QStringLiteral("Режим:"), when);
    dayLabel->setBuddy(m_dayCB);
    whenGrid->addWidget(dayLabel, 0, 0);
    whenGrid->addWidget(m_dayCB, 0, 1);
    whenGrid->addWidget(m_timeLabel, 1, 0);
    whenGrid->addWidget(m_timeDTP, 1, 1);
    whenGrid->addWidget(m_intervalLabel, 2, 0);
    whenGrid->addWidget(m_intervalSB, 2, 1);
    whenGrid->addWidget(m_timeBorderBtn, 3, 0, 1, 2);

    auto* what = new QGroupBox(QStringLiteral("Действие"), this);
    auto* whatBox = new QVBoxLayout(what);
    whatBox->addWidget(m_dRecCB);
    whatBox->addWidget(m_dSendCB);
    whatBox->addWidget(m_dAutoCB);
    whatBox->addWidget(m_writeIfReadCB);

    auto* side = new QVBoxLayout;
    auto* tryLabel = new QLabel(QStringLiteral("Количество попыток:"), this);
    tryLabel->setBuddy(m_tryCountSE);
    side->addWidget(tryLabel);
    side->addWidget(m_tryCountSE);
    side->addStretch();
    side->addWidget(m_delTimeBtn);
    side->addWidget(m_execBtn);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(when, 1);
    layout->addWidget(what, 1);
    layout->addLayout(side);
    DialogKeys::disarmEnter(this);

    connect(m_dayCB, &QComboBox::currentIndexChanged, this, &TTimeSetupForm::applyVisibility);
    // clicked comes from user action and not from setChecked, so code that sets the action must
    // call applyEnabling itself, as load does.
    for (QRadioButton* button : { m_dRecCB, m_dSendCB, m_dAutoCB })
        connect(button, &QRadioButton::clicked, this, &TTimeSetupForm::applyEnabling);
    connect(m_delTimeBtn, &QPushButton::clicked, this, &TTimeSetupForm::deleteClicked);
    connect(m_execBtn, &QPushButton::clicked, this, &TTimeSetupForm::execClicked);
    connect(m_timeBorderBtn, &QPushButton::clicked, this, &TTimeSetupForm::timeBorderClicked);
    // An id of -1 means there is no base to run a job for; the form can change this state later
    // through setExecEnabled.
    m_execBtn->setEnabled(m_form->EditedBaseId() != -1);
    // The mode and action were set before the signals were connected, so the dependent widgets are
    // brought in line here.
    applyVisibility();
    applyEnabling();
}

void TTimeSetupForm::load(const ScheduleRowValues& values)
{
    // A day outside 0 to 8 falls back to 0, Monday; a stored 9 or -1 would otherwise leave the
    // list without a valid choice.
    m_dayCB->setCurrentIndex(values.day >= 0 && values.day <= kPeriodic ? values.day : 0);
    m_timeDTP->setTime(values.time);
    // The spin box clamps to its range of 1 to 10000, so a stored interval of 0 shows as 1 and
    // values() then returns 1.
    m_intervalSB->setValue(values.interval);
    m_dRecCB->setChecked(values.type == 0);
    m_dSendCB->setChecked(values.type == 1);
    // Any type other than 0 or 1 selects load followed by unload. In an exclusive group,
    // unchecking the checked button has no effect, but checking another releases it. For type 1 on
    // a new row, the second call moves the mark and this one changes nothing.
    m_dAutoCB->setChecked(values.type != 0 && values.type != 1);
    m_writeIfReadCB->setChecked(values.writeIfRead);
    m_tryCountSE->setValue(values.tryCount);
    setTimeWindow(values.timeBorder, values.timeBorderFrom, values.timeBorderTo);
    // Needed even though the mode was set above: loading a periodic entry into a new row leaves
    // the index at 8, and no change signal comes.
    applyVisibility();
    applyEnabling();
}

ScheduleRowValues TTimeSetupForm::values() const
{
    ScheduleRowValues values;
    values.day = m_dayCB->currentIndex();
    values.time = m_timeDTP->time();
    // Inverse of the mapping in load, except that an unusual type such as 5 comes back as 2.
    values.type = m_dRecCB->isChecked() ? 0 : m_dSendCB->isChecked() ? 1 : 2;
    values.writeIfRead = m_writeIfReadCB->isChecked();
    // Fields that are hidden or disabled are read too, so a periodic entry still carries its time
    // of day and a daily one its interval.
    values.interval = m_intervalSB->value();
    values.tryCount = m_tryCountSE->value();
    values.timeBorder = m_timeBorder;
    values.timeBorderFrom = m_timeBorderFrom;
    values.timeBorderTo = m_timeBorderTo;
    return values;
}

void TTimeSetupForm::setTimeWindow(bool on, QTime from, QTime to)
{
    // Changes the members alone; the new window reaches storage when values() is next read.
    m_timeBorder = on;
    m_timeBorderFrom = from;
    m_timeBorderTo = to;
}

void TTimeSetupForm::setExecEnabled(bool enabled)
{
    m_execBtn->setEnabled(enabled);
}

void TTimeSetupForm::applyVisibility()
{
    // Periodic entries show the interval and the window button, other modes the time of day.
    // Hiding keeps the values, so switching the mode back and forth loses nothing.
    const bool periodic = m_dayCB->currentIndex() == kPeriodic;
    m_timeLabel->setVisible(!periodic);
    m_timeDTP->setVisible(!periodic);
    m_intervalLabel->setVisible(periodic);
    m_intervalSB->setVisible(periodic);
    m_timeBorderBtn->setVisible(periodic);
}

void TTimeSetupForm::applyEnabling()
{
    // The option applies to the combined action alone. Disabling leaves its check mark as it is,
    // so it returns when that action is chosen again.
    m_writeIfReadCB->setEnabled(m_dAutoCB->isChecked());
}

void TTimeSetupForm::deleteClicked()
{
    if (!MessageFunnel::ask(QStringLiteral("При нажатии кнопки \"Да\" будет удалена данная настройка.")))
        return;
    // The row does not delete itself inside its own button's click handler; it passes itself to
    // the form, which handles the removal.
    m_form->postRemoveRow(this);
}

void TTimeSetupForm::execClicked()
{
    const qint32 baseId = m_form->EditedBaseId();
    JobHost* host = m_form->jobHost();
    // Without a base or a job host the click does nothing.
    if (baseId == -1 || !host)
        return;
    // The job follows the action now selected in the row, whether or not the entry has been
    // stored. The checkbox state is passed for the combined action alone.
    if (m_dRecCB->isChecked())
        host->startLoad(baseId, -1);
    else if (m_dSendCB->isChecked())
        host->startUnload(baseId, false, -1);
    else
        host->startLoadUnload(baseId, m_writeIfReadCB->isChecked(), -1);
}

void TTimeSetupForm::timeBorderClicked()
{
    // The result is not needed: after OK the dialog has already called setTimeWindow on this row,
    // and after a cancel the row is unchanged.
    m_form->timeBorderForm()->EditTimeBorder(this);
}
