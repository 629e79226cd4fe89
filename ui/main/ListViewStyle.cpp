/*
 * Makes a tree widget look like a flat table. setUp() prepares the list and installs a delegate
 * that draws each cell and then its grid lines. stripe() stores a background in the items
 * themselves, by their position at that moment, so it has to run again after rows are added,
 * removed or reordered. fitColumn() sizes one column from sample texts.
 */
#include "ui/main/ListViewStyle.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

namespace {

class ListViewDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option is const, so the underline goes into a copy.
        QStyleOptionViewItem hot(option);
        if (option.state & QStyle::State_MouseOver)
            hot.font.setUnderline(true);
        QStyledItemDelegate::paint(painter, hot, index);
        // Drawn after the cell, or its background would cover the lines. Bottom and right edges
        // are enough, as the neighbours above and to the left supply the other two.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

void ListViewStyle::setUp(QTreeWidget* list)
{
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setMouseTracking(true);
    list->viewport()->setCursor(Qt::PointingHandCursor);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(true);
    // setItemDelegate() does not take ownership; the list as parent is what deletes the delegate.
    list->setItemDelegate(new ListViewDelegate(list));
    QPalette palette = list->palette();
    for (const QPalette::ColorRole role : { QPalette::Highlight, QPalette::HighlightedText })
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    list->setPalette(palette);
}

QColor ListViewStyle::rowColor(int row)
{
    return row % 2 == 0 ? QColor(Qt::white) : QApplication::palette().color(QPalette::Midlight);
}

void ListViewStyle::fitColumn(QTreeWidget* list, int column, const QStringList& texts)
{
    // The title's width is the floor: with a title of 60 and texts of 45 and 80 the column becomes
    // 80, with no texts 60.
    int width = list->header()->sectionSizeHint(column);
    for (const QString& text : texts) {
        // What the list's delegate asks of the style for a cell with this text.
        QStyleOptionViewItem cell;
        cell.initFrom(list);
        cell.features = QStyleOptionViewItem::HasDisplay;
        cell.text = text;
        cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        cell.textElideMode = list->textElideMode();
        width = std::max(
            width, list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), list).width());
    }
    list->header()->resizeSection(column, width);
}

void ListViewStyle::stripe(QTreeWidget* list)
{
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        const QColor color = rowColor(row);
        for (int column = 0; column < list->columnCount(); ++column)
            item->setBackground(column, color);
    }
}
