#pragma once

#include <QColor>
#include <QStringList>

class QTreeWidget;

/// The look the lists of the main window share: report view, whole-row selection that stays visible
/// without focus, grid lines, hand cursor and underline on the hot row, rows striped white and 3D-light.
class ListViewStyle final
{
public:
    static void setUp(QTreeWidget* list);
    /// RBDLVCustomDrawItem: even rows (from 0) white, odd rows the 3D-light colour.
    static QColor rowColor(int row);
    static void stripe(QTreeWidget* list);
    /// Sets the width of a column to what its title and each of `texts` need in the list's font, so
    /// none of them is cut with "…".
    static void fitColumn(QTreeWidget* list, int column, const QStringList& texts);
};
