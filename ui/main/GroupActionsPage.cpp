/*
 * Shows the rows of the table `gd` as a list and lets the user create, edit, delete, copy, start
 * and stop group actions. The buttons take their target from the selected row through selectedId;
 * changes go to the database or a TGDForm, and RefreshGDLV then reads the list anew. SelectedGDID
 * carries the selection across such a refresh. The constructor neither fills the list nor knows
 * the host, so setUp and RefreshGDLV have to be called from outside.
 */
#include "ui/main/GroupActionsPage.h"

#include "groups/GDStore.h"
#include "jobs/JobHost.h"
#include "platform/MessageFunnel.h"
#include "store/Database.h"
#include "ui/groups/GDForm.h"
#include "ui/main/Guarded.h"
#include "ui/main/HelpLink.h"
#include "ui/main/ListViewStyle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Hands the widget back with its type unchanged, so the tool lambda and the member assignments can
// name it while creating it.
template<class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

GroupActionsPage::GroupActionsPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    GDGB = named(new QGroupBox(QStringLiteral("Список групповых действий"), this), "GDGB");
    auto* listRow = new QHBoxLayout(GDGB);
    auto* tools = new QVBoxLayout;
    const auto tool = [this](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* button = named(new QToolButton(GDGB), name);
        button->setIcon(style()->standardIcon(icon));
        button->setAutoRaise(true);
        button->setToolTip(hint);
        return button;
    };
    SpeedButton5 = tool("SpeedButton5", QStyle::SP_FileIcon, QStringLiteral("Новое групповое действие"));
    SpeedButton6 = tool(
        "SpeedButton6", QStyle::SP_FileDialogDetailedView, QStringLiteral("Править групповое действие"));
    SpeedButton7 = tool("SpeedButton7", QStyle::SP_TrashIcon, QStringLiteral("Удалить групповое действие"));
    SpeedButton8 = tool("SpeedButton8", QStyle::SP_FileDialogNewFolder,
        QStringLiteral("Создать новое групповое действие на основе выбранного"));
    for (QToolButton* button : { SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8 })
        tools->addWidget(button);
    tools->addStretch(1);
    listRow->addLayout(tools);
    GDLV = named(new QTreeWidget(GDGB), "GDLV");
    GDLV->setHeaderLabels({ QStringLiteral("Состояние"), QStringLiteral("Наименование") });
    ListViewStyle::setUp(GDLV);
    ListViewStyle::fitColumn(GDLV, 0, { QStringLiteral("Выполняется") });
    listRow->addWidget(GDLV, 1);
    layout->addWidget(GDGB, 1);

    auto* buttons = new QHBoxLayout;
    StartGDBtn = named(new QPushButton(QStringLiteral("Вы&полнить"), this), "StartGDBtn");
    StopGDBtn = named(new QPushButton(QStringLiteral("Ос&тановить"), this), "StopGDBtn");
    buttons->addWidget(StartGDBtn);
    buttons->addWidget(StopGDBtn);
    buttons->addStretch(1);
    Help = named(new HelpLink(QStringLiteral("gd.html"), this), "GDHelp");
    buttons->addWidget(Help);
    layout->addLayout(buttons);

    connect(GDLV, &QTreeWidget::itemSelectionChanged, this, &GroupActionsPage::GDLVChange);
    // Wraps a handler without parameters in guarded and drops the signal's arguments, so that
    // clicked(bool) and itemDoubleClicked(item, column) can share it.
    const auto on = [this](auto* sender, auto signal, void (GroupActionsPage::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(SpeedButton5, &QToolButton::clicked, &GroupActionsPage::SpeedButton5Click);
    on(SpeedButton6, &QToolButton::clicked, &GroupActionsPage::SpeedButton6Click);
    on(SpeedButton7, &QToolButton::clicked, &GroupActionsPage::SpeedButton7Click);
    on(SpeedButton8, &QToolButton::clicked, &GroupActionsPage::SpeedButton8Click);
    // The handler gets no item; it edits the selected row, which the first press of the double
    // click has already selected.
    on(GDLV, &QTreeWidget::itemDoubleClicked, &GroupActionsPage::SpeedButton6Click);
    on(StartGDBtn, &QPushButton::clicked, &GroupActionsPage::StartGDBtnClick);
    on(StopGDBtn, &QPushButton::clicked, &GroupActionsPage::StopGDBtnClick);
}

// Both pointers are used later, when a button is clicked, so their objects must still exist then.
// Without windows, creating and editing do nothing; without a host, starting and stopping do
// nothing. Deleting and copying need neither.
void GroupActionsPage::setUp(JobHost* host, const ExchangeWindows* windows)
{
    m_host = host;
    m_windows = windows;
}

// Rebuilds the list by name and selects the row whose id is SelectedGDID. The state column is left
// empty.
void GroupActionsPage::RefreshGDLV()
{
    GDLV->clear();
    QSqlQuery query = Database::run(
        QStringLiteral("SELECT `ID`, `Name` FROM `gd` ORDER BY `Name` COLLATE ") + Database::NameCollation);
    while (query.next()) {
        const qint32 id = query.value(0).toInt();
        auto* item = new QTreeWidgetItem(GDLV, { QString(), query.value(1).toString() });
        // The id travels with the row, so GDLVChange and selectedId need no second query.
        item->setData(0, Qt::UserRole, id);
        const QColor color = ListViewStyle::rowColor(GDLV->indexOfTopLevelItem(item));
        item->setBackground(0, color);
        item->setBackground(1, color);
        if (id == SelectedGDID)
            GDLV->setCurrentItem(item);
    }
    // Reached without a selection when the remembered id is gone, for instance after a deletion.
    // Selecting the first row runs GDLVChange, which stores its id as the new SelectedGDID.
    if (GDLV->topLevelItemCount() > 0 && GDLV->selectedItems().isEmpty())
        GDLV->setCurrentItem(GDLV->topLevelItem(0));
}

void GroupActionsPage::GDLVChange()
{
    const QList<QTreeWidgetItem*> selected = GDLV->selectedItems();
    if (selected.isEmpty()) {
        GDGB->setTitle(QStringLiteral("Список групповых действий"));
        // SelectedGDID is deliberately not reset here: clear() in RefreshGDLV empties the
        // selection and leads to this branch, and the refill still needs the old id to find its
        // row.
        return;
    }
    GDGB->setTitle(QStringLiteral("Список групповых действий: ") + selected.first()->text(1));
    SelectedGDID = selected.first()->data(0, Qt::UserRole).toInt();
}

// Returns 0 when no row is selected, which the handlers take as nothing to do. SelectedGDID cannot
// replace it: after the only row, say id 5, is deleted, it still holds 5 while this gives 0.
qint32 GroupActionsPage::selectedId() const
{
    const QList<QTreeWidgetItem*> selected = GDLV->selectedItems();
    return selected.isEmpty() ? 0 : selected.first()->data(0, Qt::UserRole).toInt();
}

void GroupActionsPage::SpeedButton5Click()
{
    if (!m_windows)
        return;
    // The form lives only for this call, with the main window as its parent; the list is read
    // again only if it reports true.
    TGDForm form(m_host, *m_windows, window());
    if (form.NewGroupAction())
        RefreshGDLV();
}

void GroupActionsPage::SpeedButton6Click()
{
    const qint32 id = selectedId();
    if (id == 0 || !m_windows)
        return;
    TGDForm form(m_host, *m_windows, window());
    if (form.EditGroupAction(id))
        RefreshGDLV();
}

void GroupActionsPage::SpeedButton7Click()
{
    const QList<QTreeWidgetItem*> selected = GDLV->selectedItems();
    if (selected.isEmpty())
        return;
    // Read before the question, so the row that is deleted is the one the question names, even if
    // the selection changes in the meantime.
    const qint32 id = selectedId();
    if (!MessageFunnel::ask(QStringLiteral("Сейчас будет удалено групповое действие \"")
            + selected.first()->text(1) + QStringLiteral("\" ") + QStringLiteral("из списка. Продолжить?")))
        return;
    // Its items go with it through the cascading key; a running executor finds none left and completes.
    Database::run(QStringLiteral("DELETE FROM `gd` WHERE `ID`=") + QString::number(id));
    RefreshGDLV();
}

void GroupActionsPage::SpeedButton8Click()
{
    const qint32 id = selectedId();
    if (id == 0)
        return;
    // SelectedGDID is not touched, so after the refresh the source stays selected, not the copy.
    GDStore::copy(id);
    RefreshGDLV();
}

// Starts at once, without a question, unlike stopping. The list is not refreshed by either.
void GroupActionsPage::StartGDBtnClick()
{
    const qint32 id = selectedId();
    if (id != 0 && m_host)
        m_host->startGroupAction(id);
}

void GroupActionsPage::StopGDBtnClick()
{
    // Taken before the question, so the answer applies to the action that was selected when the
    // button was pressed.
    const qint32 id = selectedId();
    if (id == 0 || !m_host)
        return;
    if (!MessageFunnel::ask(
            QStringLiteral("После нажатия кнопки \"Да\" групповое действие прервется. Прервать?")))
        return;
    m_host->stopGroupAction(id);
}
