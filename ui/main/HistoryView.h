#pragma once

#include <QAbstractScrollArea>

class HistoryLines;

/// The history box LogRE: shows the rows of a HistoryLines (error rows red and bold), painting only
/// the rows in sight, so it stays quick with hundreds of thousands of them. Read-only; rows can be
/// selected with the mouse or Ctrl+A and copied with Ctrl+C or the context menu. It follows the end
/// as lines arrive.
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
    /// First and last selected row, or -1, -1.
    std::pair<qsizetype, qsizetype> selection() const;
    qsizetype firstVisibleRow() const;
    int rowHeight() const { return m_rowHeight; }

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
    void onCleared();
    void updateMetrics();
    void updateScrollBars();
    int visibleRows() const;
    qsizetype rowAt(int y) const;
    int textWidth(qsizetype row) const;

    HistoryLines& m_lines;
    QFont m_bold;
    int m_rowHeight = 1;
    int m_widest = 0;
    qsizetype m_anchor = -1;
    qsizetype m_cursor = -1;
};
