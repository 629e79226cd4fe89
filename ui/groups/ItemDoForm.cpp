/*
 * Shows one item of a group action as an editable row and turns it back into a GroupActionItem.
 * The constructor fills the base list and sets defaults, load() overwrites them from a stored
 * item, and item() reads the controls again when the editor collects its values. The row can also
 * start its exchange directly through the editor's JobHost. It does not delete itself but hands
 * that request to the editor, which owns the list it is in.
 */
#include "ui/groups/ItemDoForm.h"

#include "jobs/JobHost.h"
#include "platform/MessageFunnel.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "ui/exchange/DialogKeys.h"
#include "ui/groups/GDForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TItemDoForm::TItemDoForm(TGDForm* form, QWidget* parent)
    : QFrame(parent)
    , m_form(form)
    , m_statusLabel(new QLabel(QStringLiteral("Простой"), this))
    , m_ibCB(new QComboBox(this))
    , m_dRecCB(new QRadioButton(QStringLiteral("Загр."), this))
    , m_dSendCB(new QRadioButton(QStringLiteral("Выгр."), this))
    , m_dAutoCB(new QRadioButton(QStringLiteral("Загр.->Выгр."), this))
    , m_writeIfReadCB(new QCheckBox(QStringLiteral("Выгржать если была загрузка"), this))
    , m_execBtn(new QPushButton(QStringLiteral("Выполнить"), this))
    , m_delTimeBtn(new QPushButton(QStringLiteral("Удалить"), this))
    , m_lastDo(DbValue::zeroDateTime())
{
    setObjectName(QStringLiteral("ItemDoForm"));
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* statusCaption = new QLabel(QStringLiteral("Статус:"), this);
    statusCaption->setObjectName(QStringLiteral("Label1"));
    m_statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    m_ibCB->setObjectName(QStringLiteral("IBCB"));
    m_ibCB->setMinimumWidth(200);
    // The width follows the minimum content length of 20 characters and not the longest base name.
    // Rows thus need the same width whatever the names are, which the editor relies on when it
    // sizes its boxes from a single measured row.
    m_ibCB->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_ibCB->setMinimumContentsLength(20);
    auto* ibCaption = new QLabel(QStringLiteral("ИБ:"), this);
    ibCaption->setBuddy(m_ibCB);
    m_dRecCB->setObjectName(QStringLiteral("DRecCB"));
    m_dSendCB->setObjectName(QStringLiteral("DSendCB"));
    m_dAutoCB->setObjectName(QStringLiteral("DAutoCB"));
    m_dAutoCB->setChecked(true);
    m_writeIfReadCB->setObjectName(QStringLiteral("WriteIfReadCB"));
    m_execBtn->setObjectName(QStringLiteral("ExecBtn"));
    m_delTimeBtn->setObjectName(QStringLiteral("DelTimeBtn"));

    // The group makes the three buttons exclusive by itself, without depending on which widget is
    // their parent. load() relies on this exclusivity.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_dRecCB);
    kinds->addButton(m_dSendCB);
    kinds->addButton(m_dAutoCB);

    auto* which = new QGridLayout;
    which->addWidget(statusCaption, 0, 0);
    which->addWidget(m_statusLabel, 0, 1);
    which->addWidget(ibCaption, 1, 0);
    which->addWidget(m_ibCB, 1, 1);
    which->setColumnStretch(1, 1);
    which->setRowStretch(2, 1);

    auto* what = new QGroupBox(QStringLiteral("Действие"), this);
    what->setObjectName(QStringLiteral("GroupBox1"));
    auto* whatGrid = new QGridLayout(what);
    whatGrid->addWidget(m_dRecCB, 0, 0);
    whatGrid->addWidget(m_dSendCB, 0, 1);
    whatGrid->addWidget(m_dAutoCB, 0, 2);
    whatGrid->addWidget(m_writeIfReadCB, 1, 0, 1, 3);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_execBtn);
    buttons->addWidget(m_delTimeBtn);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(which, 1);
    layout->addWidget(what);
    layout->addLayout(buttons);
    DialogKeys::disarmEnter(this);

    // One handler serves all three buttons, since it looks at which one is checked and not at who
    // sent the signal.
    for (QRadioButton* button : { m_dRecCB, m_dSendCB, m_dAutoCB })
        connect(button, &QRadioButton::clicked, this, &TItemDoForm::DRecCBClick);
    connect(m_execBtn, &QPushButton::clicked, this, &TItemDoForm::ExecBtnClick);
    connect(m_delTimeBtn, &QPushButton::clicked, this, &TItemDoForm::DelTimeBtnClick);
    FillBases();
    DRecCBClick();
}

// Stores each base's id as the entry's data, because names serve for display and sorting while
// item() and ExecBtnClick() need the id. Clearing first lets a repeated call rebuild the list
// without duplicates.
void TItemDoForm::FillBases()
{
    m_ibCB->clear();
    QSqlQuery query
        = Database::run(QStringLiteral("SELECT `name`, `id` FROM `bases` ORDER BY `name` COLLATE ")
            + Database::NameCollation);
    while (query.next())
        m_ibCB->addItem(query.value(0).toString(), query.value(1).toInt());
    if (m_ibCB->count() > 0)
        m_ibCB->setCurrentIndex(0);
}

void TItemDoForm::load(const GroupActionItem& item)
{
    // findData() gives -1 for an unknown base id, and the current selection is then left alone;
    // item() will return the selected base's id, not the loaded one.
    const int index = m_ibCB->findData(item.baseId);
    if (index >= 0)
        m_ibCB->setCurrentIndex(index);
    // An exclusive group ignores unchecking its checked button, so the button that gets checked
    // does the switching. Going from type 0 to 2, the first call has no effect and the third
    // checks m_dAutoCB, which releases m_dRecCB. Any type other than 0 or 1, say 5, lands on
    // m_dAutoCB and is read back as 2.
    m_dRecCB->setChecked(item.type == 0);
    m_dSendCB->setChecked(item.type == 1);
    m_dAutoCB->setChecked(item.type != 0 && item.type != 1);
    // setChecked() does not emit clicked, so the check box's enabled state is updated by hand.
    DRecCBClick();
    m_writeIfReadCB->setChecked(item.writeIfRead);
    m_lastDo = item.lastDo;
}

// The inverse of load(). writeIfRead is taken even while its check box is disabled, so the choice
// survives a switch to another kind, and lastDo is passed through unchanged because no control
// shows it.
GroupActionItem TItemDoForm::item() const
{
    GroupActionItem item;
    item.baseId = m_ibCB->currentData().toInt();
    item.type = m_dRecCB->isChecked() ? 0 : m_dSendCB->isChecked() ? 1 : 2;
    item.writeIfRead = m_writeIfReadCB->isChecked();
    item.lastDo = m_lastDo;
    return item;
}

bool TItemDoForm::hasBase() const
{
    return m_ibCB->currentIndex() >= 0;
}

void TItemDoForm::DRecCBClick()
{
    m_writeIfReadCB->setEnabled(m_dAutoCB->isChecked());
}

// Works from what the controls show now, so unsaved edits in the row take effect. Without a
// selected base or a host the click does nothing.
void TItemDoForm::ExecBtnClick()
{
    JobHost* host = m_form->jobHost();
    if (!hasBase() || !host)
        return;
    const qint32 baseId = m_ibCB->currentData().toInt();
    if (m_dRecCB->isChecked())
        host->startLoad(baseId, -1);
    else if (m_dSendCB->isChecked())
        host->startUnload(baseId, false, -1);
    else
        host->startLoadUnload(baseId, m_writeIfReadCB->isChecked(), -1);
}

void TItemDoForm::DelTimeBtnClick()
{
    if (!MessageFunnel::ask(QStringLiteral("При нажатии кнопки \"Да\" будет удалена данная настройка.")))
        return;
    // Deletion is queued and not done here: this method runs inside the clicked signal of a button
    // that the row owns.
    m_form->postRemoveRow(this);
}
