/*
 * Copies the running lists into the widgets: the archive line first, then the base rows together
 * with the three panels, then the group rows. Rows are matched to lists by the id in column 0's
 * user role.
 */
#include "ui/main/StatusView.h"

#include "jobs/RunningLists.h"

#include <QLabel>
#include <QTreeWidget>

namespace {

struct Kind
{
    RunList list;
    QString state;
    QString emptyPanel;
};

} // namespace

StatusView::StatusView(
    QTreeWidget* bases, QTreeWidget* groups, std::array<QLabel*, 3> panels, QLabel* arcStatus)
    : m_bases(bases)
    , m_groups(groups)
    , m_panels(panels)
    , m_arcStatus(arcStatus)
{ }

void StatusView::refresh(const RunningLists& lists) const
{
    // An entry's position here picks its panel, so the order must match that of m_panels.
    static const std::array<Kind, 3> kinds { {
        { RunList::Rec, QStringLiteral("Загрузка"), QStringLiteral("Загр.:") },
        { RunList::Send, QStringLiteral("Выгрузка"), QStringLiteral("Выгр.:") },
        { RunList::Auto, QStringLiteral("Загр.->Выгр."), QStringLiteral("Загр.->Выгр.:") },
    } };
    m_arcStatus->setText(lists.arcRunning ? QStringLiteral("Выполняется архивация...") : QStringLiteral("|"));

    for (int row = 0; row < m_bases->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_bases->topLevelItem(row);
        const qint32 id = item->data(0, Qt::UserRole).toInt();
        // Cleared first, so a base no longer at the head of a list loses its state; if it heads
        // several lists, the last kind's text stays.
        item->setText(0, QString());
        for (size_t k = 0; k < kinds.size(); ++k) {
            const QList<qint32>& ids = lists.ids(kinds[k].list);
            if (ids.isEmpty()) {
                m_panels[k]->setText(kinds[k].emptyPanel);
            } else if (ids.first() == id) {
                item->setText(0, kinds[k].state);
                m_panels[k]->setText(kinds[k].emptyPanel + QLatin1Char(' ') + item->text(1));
            }
        }
    }

    const QList<qint32>& groups = lists.ids(RunList::GD);
    for (int row = 0; row < m_groups->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_groups->topLevelItem(row);
        // The empty test must come before first(), which needs an element.
        const bool running = !groups.isEmpty() && groups.first() == item->data(0, Qt::UserRole).toInt();
        item->setText(0, running ? QStringLiteral("Выполняется") : QString());
    }
}
