/*
 * Shows the list of bases with its tools and the load and unload buttons, and keeps the selection
 * steady while the list is rebuilt. A refill takes a change stamp, reads the rows and shows them;
 * the stamp is kept only after a complete read, and FillBaseListIfChanged() compares it with the
 * database to skip needless work. Selecting a row updates SelectedBaseID, which the next refill
 * uses to find the same base again. The page itself connects just the selection signal; the
 * buttons are public members for the code that holds the page.
 */
#include "ui/main/ActionsPage.h"

#include "platform/MessageFunnel.h"
#include "store/Database.h"
#include "ui/main/BaseCopy.h"
#include "ui/main/BaseListItem.h"
#include "ui/main/BaseListRead.h"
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

#include <exception>
#include <memory>

namespace {

// Returns the pointer it was given with its exact type, so a widget can be created, named and
// assigned in one expression.
template<class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

ActionsPage::ActionsPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    IBDGB = named(new QGroupBox(QStringLiteral("Список ИБ"), this), "IBDGB");
    auto* listRow = new QHBoxLayout(IBDGB);
    auto* tools = new QVBoxLayout;
    const auto tool = [this](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* button = named(new QToolButton(IBDGB), name);
        button->setIcon(style()->standardIcon(icon));
        button->setAutoRaise(true);
        button->setToolTip(hint);
        return button;
    };
    SpeedButton1 = tool("SpeedButton1", QStyle::SP_FileIcon, QStringLiteral("Новая БД"));
    SpeedButton2 = tool("SpeedButton2", QStyle::SP_FileDialogDetailedView, QStringLiteral("Править БД"));
    SpeedButton3 = tool("SpeedButton3", QStyle::SP_TrashIcon, QStringLiteral("Удалить БД"));
    CopyDBBtn = tool("CopyDBBtn", QStyle::SP_FileDialogNewFolder,
        QStringLiteral("Создать новую ИБ на основе выбранной ИБ"));
    for (QToolButton* button : { SpeedButton1, SpeedButton2, SpeedButton3, CopyDBBtn })
        tools->addWidget(button);
    tools->addStretch(1);
    listRow->addLayout(tools);
    RBDLV = named(new QTreeWidget(IBDGB), "RBDLV");
    RBDLV->setHeaderLabels({ QStringLiteral("Состояние"), QStringLiteral("Наименование"),
        QStringLiteral("Посл. загрузка"), QStringLiteral("Посл. выгрузка"), QStringLiteral("Путь к ИБ") });
    ListViewStyle::setUp(RBDLV);
    // Each column holds its longest usual text whole at the start, whatever the font: the states, the
    // name of a copied base, a whole date and time.
    ListViewStyle::fitColumn(RBDLV, StateColumn,
        { QStringLiteral("Загрузка"), QStringLiteral("Выгрузка"), QStringLiteral("Загр.->Выгр.") });
    ListViewStyle::fitColumn(RBDLV, NameColumn, { QStringLiteral("Новая на основе: Филиал Тула") });
    for (const int column : { LastLoadColumn, LastUnloadColumn })
        ListViewStyle::fitColumn(RBDLV, column, { QStringLiteral("00.00.0000 00:00:00") });
    RBDLV->header()->resizeSection(PathColumn, 120);
    listRow->addWidget(RBDLV, 1);
    layout->addWidget(IBDGB, 1);

    struct Button
    {
        // `target` is the address of the page's member that receives the button, so one table row
        // both describes a button and says where to keep it.
        const char* name;
        QString text;
        QPushButton** target;
    };
    const auto group = [this](const QString& title, std::initializer_list<Button> buttons) {
        auto* box = new QGroupBox(title, this);
        auto* row = new QVBoxLayout(box);
        for (const Button& button : buttons) {
            *button.target = named(new QPushButton(button.text, box), button.name);
            row->addWidget(*button.target);
        }
        return box;
    };
    // Six buttons with three captions: the Alt letters differ, and none is taken by the history below.
    auto* actionsRow = new QHBoxLayout;
    actionsRow->addWidget(group(QStringLiteral("Действия над выбранной ИБ"),
        { { "RecCurBtn", QStringLiteral("&Загрузка"), &RecCurBtn },
            { "SendCurBtn", QStringLiteral("&Выгрузка"), &SendCurBtn },
            { "RecSendBtn", QStringLiteral("За&грузка->Выгрузка"), &RecSendBtn } }));
    actionsRow->addWidget(group(QStringLiteral("Действия над всеми ИБ"),
        { { "RecAllBtn", QStringLiteral("З&агрузка"), &RecAllBtn },
            { "SendAllBtn", QStringLiteral("В&ыгрузка"), &SendAllBtn },
            { "RecSendAllBtn", QStringLiteral("Заг&рузка->Выгрузка"), &RecSendAllBtn } }));
    layout->addLayout(actionsRow);
    Help = named(new HelpLink(QStringLiteral("index.html"), this), "ActionsHelp");
    layout->addWidget(Help, 0, Qt::AlignRight);

    connect(RBDLV, &QTreeWidget::itemSelectionChanged, this, &ActionsPage::RBDLVChange);

    // The list first, then its own tools, then the actions.
    setTabOrder(RBDLV, SpeedButton1);
    // Each call continues the chain from the widget placed by the one before, so the order of
    // these calls matters.
    setTabOrder(SpeedButton1, SpeedButton2);
    setTabOrder(SpeedButton2, SpeedButton3);
    setTabOrder(SpeedButton3, CopyDBBtn);
    setTabOrder(CopyDBBtn, RecCurBtn);
}

void ActionsPage::FillBaseList()
{
    // List and stamp are dropped before the read. Should the read throw, the page is left empty
    // and without a stamp, and FillBaseListIfChanged() will try again.
    RBDLV->clear();
    m_filledAt.reset();
    // Taken before the read: a change while it runs shows at the next refresh.
    const Database::ChangeStamp stamp = Database::changeStamp();
    showBaseList(readBaseList(), stamp);
}

// Static and free of the page's members: the rows are handed over as a result, so reading them can
// be kept apart from showing them.
ActionsPage::BaseRows ActionsPage::readBaseList()
{
    BaseListRead read;
    read.take();
    return read.rows();
}

void ActionsPage::showBaseList(BaseRows rows, const Database::ChangeStamp& stamp)
{
    RBDLV->clear();
    m_filledAt.reset();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(rows.items.size()));
    QTreeWidgetItem* selected = nullptr;
    for (std::unique_ptr<BaseListItem>& made : rows.items) {
        // Ownership leaves the unique_ptr here; the item is held by a bare pointer until
        // addTopLevelItems() gives it to the tree.
        BaseListItem* item = made.release();
        // The size before the append is the item's own position: 0 for the first row, 1 for the
        // second.
        item->setRow(int(items.size()));
        if (item->id() == SelectedBaseID && !selected)
            selected = item;
        items.append(item);
    }
    // The rows read before an error stay in the list.
    RBDLV->addTopLevelItems(items);
    // The remembered base may have been deleted. With ids 3, 5 and 8 and 5 just removed, nothing
    // matches, row 3 is selected, and RBDLVChange() then sets SelectedBaseID to 3.
    if (!selected && !items.isEmpty())
        selected = items.first();
    if (selected)
        RBDLV->setCurrentItem(selected);
    // Thrown after the rows are shown but before the stamp is kept, so a partial list never passes
    // for a complete one and the next refresh reads again.
    if (rows.failure)
        std::rethrow_exception(rows.failure);
    m_filledAt = stamp;
}

// Equal stamps are not enough: both counters must also be 0 or more. With a negative counter, such
// as -1 on both sides, the list is read again.
void ActionsPage::FillBaseListIfChanged()
{
    // The same rows would come back: the list stays, with its selection and state texts.
    if (m_filledAt && *m_filledAt == Database::changeStamp() && m_filledAt->dataVersion >= 0
        && m_filledAt->ownChanges >= 0)
        return;
    FillBaseList();
}

void ActionsPage::RBDLVChange()
{
    const QList<QTreeWidgetItem*> selected = RBDLV->selectedItems();
    if (selected.isEmpty()) {
        IBDGB->setTitle(QStringLiteral("Список ИБ"));
        // SelectedBaseID is deliberately not reset here: while the list is being emptied it still
        // has to name the base to select again.
        return;
    }
    IBDGB->setTitle(QStringLiteral("Список ИБ: ") + selected.first()->text(NameColumn));
    SelectedBaseID = selected.first()->data(0, Qt::UserRole).toInt();
}

// Reads the live selection, so it gives 0 when no row is selected, whereas SelectedBaseID may
// still hold the last base.
qint32 ActionsPage::selectedId() const
{
    const QList<QTreeWidgetItem*> selected = RBDLV->selectedItems();
    return selected.isEmpty() ? 0 : selected.first()->data(0, Qt::UserRole).toInt();
}

QString ActionsPage::selectedName() const
{
    const QList<QTreeWidgetItem*> selected = RBDLV->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(NameColumn);
}

bool ActionsPage::deleteSelected()
{
    if (RBDLV->selectedItems().isEmpty())
        return false;
    // Id and name are both read before the question appears, so the base deleted is the one the
    // user was asked about.
    const qint32 id = selectedId();
    if (!MessageFunnel::ask(QStringLiteral("Сейчас будет удалена БД \"") + selectedName()
            + QStringLiteral("\" из списка синхронизации. Продолжить?")))
        return false;
    Database::run(QStringLiteral("DELETE FROM `Bases` WHERE `ID`=") + QString::number(id));
    FillBaseList();
    return true;
}

bool ActionsPage::copySelected()
{
    if (RBDLV->selectedItems().isEmpty())
        return false;
    BaseCopy::copyBase(selectedId());
    // SelectedBaseID is still the source's id, so the refill selects the source again and not the
    // copy.
    FillBaseList();
    return true;
}
