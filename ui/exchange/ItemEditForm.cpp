#include "ui/exchange/ItemEditForm.h"

#include "ui/exchange/DialogKeys.h"
#include "ui/exchange/WindowPlacer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TItemEditForm::TItemEditForm(QWidget* parent)
    : QDialog(parent)
    , m_table(new QTableWidget(0, 2, this))
{
    setObjectName(QStringLiteral("ItemEditForm"));
    setWindowTitle(QStringLiteral("Настройка соответствий"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    m_table->setObjectName(QStringLiteral("ValueListEditor1"));
    m_table->setHorizontalHeaderLabels({ QStringLiteral("Код ИБ"), QStringLiteral("Адрес эл. почты") });
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 150);
    m_table->setColumnWidth(1, 197);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // The table's own editing is off because the addresses are typed into line edits placed in the
    // cells.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* okBtn = new QPushButton(QStringLiteral("Ok"), this);
    okBtn->setObjectName(QStringLiteral("OkBtn"));
    okBtn->setToolTip(QStringLiteral("Ctrl+Enter"));
    auto* cancelBtn = new QPushButton(QStringLiteral("Отменить"), this);
    cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn->setToolTip(QStringLiteral("Esc"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(okBtn);
    buttons->addWidget(cancelBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    resize(370, 260);

    connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    DialogKeys::install(this);
}

QStringList TItemEditForm::splitEntries(const QString& text)
{
    // Each "," is a line break of a list of lines: a final break closes the last line and starts none.
    QStringList entries = text.split(QLatin1Char(','));
    // Drops one empty tail: "a,b," gives two entries and "a,,b" keeps its empty middle one. Empty
    // text splits into one empty entry, so it ends as an empty list and the table gets no rows.
    if (entries.last().isEmpty())
        entries.removeLast();
    return entries;
}

bool TItemEditForm::EditMailboxes(const QString& codes, QString& mailboxes, const QWidget* over)
{
    const QStringList codeLines = splitEntries(codes);
    const QStringList mailLines = splitEntries(mailboxes);
    m_table->clearContents();
    m_table->setRowCount(0);
    for (qsizetype i = 0; i < codeLines.size(); ++i) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* key = new QTableWidgetItem(codeLines.at(i).trimmed());
        key->setFlags(Qt::ItemIsEnabled);
        m_table->setItem(row, 0, key);
        // The address editor stays open in every row, as in a key-and-value grid.
        auto* value = new QLineEdit(mailLines.value(i).trimmed(), m_table);
        value->setFrame(false);
        m_table->setCellWidget(row, 1, value);
    }
    if (m_table->rowCount() > 0)
        m_table->cellWidget(0, 1)->setFocus();
    if (over)
        WindowPlacer::centreOver(this, over);
    if (exec() != QDialog::Accepted)
        return false;

    QStringList values;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // A code given twice takes the address of its first row.
        const QString key = m_table->item(row, 0)->text();
        for (int first = 0; first <= row; ++first) {
            if (m_table->item(first, 0)->text() == key) {
                values.append(qobject_cast<QLineEdit*>(m_table->cellWidget(first, 1))->text());
                break;
            }
        }
    }
    mailboxes = values.join(QStringLiteral(", "));
    return true;
}

WindowPlacement TItemEditForm::placement() const
{
    return WindowPlacer::placement(this);
}

bool TItemEditForm::isNormalPlacement() const
{
    return WindowPlacer::isNormal(this);
}

void TItemEditForm::applyPlacement(const WindowPlacement& placement)
{
    WindowPlacer::apply(this, placement);
}
