/*
 * Edits the time limit of one schedule row in a modal dialog. EditTimeBorder copies the row's flag
 * and two times into the widgets, runs the dialog and writes them back through setTimeWindow after
 * OK. The checkbox decides whether the time fields are enabled. Since the dialog is reused, each
 * call must reload the widgets before showing them.
 */
#include "ui/exchange/TimeBorderForm.h"

#include "ui/exchange/DialogKeys.h"
#include "ui/exchange/TimeSetupForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

TTimeBorderForm::TTimeBorderForm(QWidget* parent)
    : QDialog(parent)
    , m_timeBorderCB(new QCheckBox(QStringLiteral("Ограничить запуск по времени"), this))
    , m_fromLabel(new QLabel(QStringLiteral("Время с:"), this))
    , m_fromDTP(new QTimeEdit(this))
    , m_toLabel(new QLabel(QStringLiteral("Время по:"), this))
    , m_toDTP(new QTimeEdit(this))
{
    setObjectName(QStringLiteral("TimeBorderForm"));
    setWindowTitle(QStringLiteral("Границы времени"));
    m_timeBorderCB->setObjectName(QStringLiteral("TimeBorderCB"));
    m_fromDTP->setObjectName(QStringLiteral("FromDTP"));
    m_toDTP->setObjectName(QStringLiteral("ToDTP"));
    for (QTimeEdit* picker : { m_fromDTP, m_toDTP })
        picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_fromLabel->setBuddy(m_fromDTP);
    m_toLabel->setBuddy(m_toDTP);

    auto* okBtn = new QPushButton(QStringLiteral("Ok"), this);
    okBtn->setObjectName(QStringLiteral("OkBtn"));
    okBtn->setToolTip(QStringLiteral("Ctrl+Enter"));
    auto* cancelBtn = new QPushButton(QStringLiteral("Отменить"), this);
    cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn->setToolTip(QStringLiteral("Esc"));

    auto* grid = new QGridLayout;
    grid->addWidget(m_timeBorderCB, 0, 0, 1, 2);
    grid->addWidget(m_fromLabel, 1, 0);
    grid->addWidget(m_fromDTP, 1, 1);
    grid->addWidget(m_toLabel, 2, 0);
    grid->addWidget(m_toDTP, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okBtn);
    buttons->addWidget(cancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_timeBorderCB, &QCheckBox::toggled, this, &TTimeBorderForm::applyEnabling);
    DialogKeys::install(this);
}

void TTimeBorderForm::applyEnabling()
{
    const bool on = m_timeBorderCB->isChecked();
    // The list type is spelt out because labels and time edits are different pointer types, from
    // which no common element type could be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*> { m_fromLabel, m_fromDTP, m_toLabel, m_toDTP })
        widget->setEnabled(on);
}

// The row must not be null and must outlive the modal loop, as it is read before and written after
// it.
bool TTimeBorderForm::EditTimeBorder(TTimeSetupForm* row)
{
    m_timeBorderCB->setChecked(row->TimeBorder());
    m_fromDTP->setTime(row->TimeBorderFrom());
    m_toDTP->setTime(row->TimeBorderTo());
    // toggled is not emitted when the new check state equals the old one. On a first call for a
    // row without a limit, the box stays unchecked and this call alone disables the fields.
    applyEnabling();
    if (exec() != QDialog::Accepted)
        return false;
    // The times are handed over even when the limit is off, so they reappear when the row is
    // edited again.
    row->setTimeWindow(m_timeBorderCB->isChecked(), m_fromDTP->time(), m_toDTP->time());
    return true;
}
