#pragma once

#include "ui/main/HistorySearch.h"

#include <QAbstractScrollArea>

class HistoryLines;

/// The history box LogRE: shows the rows of a HistoryLines (error rows red and bold), painting only
/// the rows in sight, so it stays quick with hundreds of thousands of them. Read-only; rows can be
/// selected with the mouse or Ctrl+A and copied with Ctrl+C or the context menu. It follows the end
/// as lines arrive, unless the user is looking at a found row. It can show the error rows alone, and
/// highlights a searched text, the current find more strongly.
class HistoryView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit HistoryView(HistoryLines& lines, QWidget* parent = nullptr);

    /// The selected rows' text, one row per line.
    QString selectedText() const;
    /// Every row, one per line.
    QString toPlainText() const;
    bool isReadOnly() const { return true; }
    void selectAll();
    void copy() const;
    /// First and last selected row of the view, or -1, -1.
    std::pair<qsizetype, qsizetype> selection() const;
    /// The row of the view at the top; with errors only, the view counts only error rows.
    qsizetype firstVisibleRow() const;
    int rowHeight() const { return m_rowHeight; }

    /// "только ошибки".
    void setErrorsOnly(bool on);
    bool errorsOnly() const { return m_errorsOnly; }
    /// Rows the view shows.
    qsizetype viewRowCount() const;
    /// The row of the lines shown at a row of the view.
    qsizetype lineOf(qsizetype viewRow) const;

    /// Highlights text and goes to its first find from the top of the view; empty: no search.
    void setSearchText(const QString& text);
    /// The next or previous find, wrapping round; false when there is none.
    bool findNext();
    bool findPrevious();
    const HistorySearch& search() const { return m_search; }
    /// The row of the lines of the current find, -1 for none.
    qsizetype currentFind() const { return m_current; }

Q_SIGNALS:
    /// The finds or the current one changed.
    void findsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onAppended(qsizetype first, qsizetype count);
    void onDropped(qsizetype count);
    void onCleared();
    void updateMetrics();
    void updateScrollBars();
    int visibleRows() const;
    qsizetype rowAt(int y) const;
    int textWidth(qsizetype row) const;
    /// The row of the view that shows a row of the lines; -1 when the filter hides it.
    qsizetype viewRowOf(qsizetype line) const;
    void goTo(qsizetype line);
    /// The line at the top of what is in sight; -1 when nothing is.
    qsizetype topLine() const;
    /// Goes to a find; false when there is none (found < 0).
    bool showFind(qsizetype found);
    void paintFinds(
        QPainter& painter, const QString& text, const QFont& font, const QRect& row, bool current);

    HistoryLines& m_lines;
    QFont m_bold;
    int m_rowHeight = 1;
    int m_widest = 0;
    qsizetype m_anchor = -1;
    qsizetype m_cursor = -1;
    bool m_errorsOnly = false;
    /// The error rows of the lines, in order: what the view shows with errors only.
    QList<qsizetype> m_errorRows;
    HistorySearch m_search;
    qsizetype m_current = -1;
};
