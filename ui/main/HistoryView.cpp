#include "ui/main/HistoryView.h"

#include "ui/main/HistoryLines.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int kMargin = 3;
}

HistoryView::HistoryView(HistoryLines& lines, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_lines(lines)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    updateMetrics();
    connect(&m_lines, &HistoryLines::rowsAppended, this, &HistoryView::onAppended);
    connect(&m_lines, &HistoryLines::cleared, this, &HistoryView::onCleared);
    if (m_lines.rowCount() > 0)
        onAppended(0, m_lines.rowCount());
}

void HistoryView::updateMetrics()
{
    m_bold = font();
    m_bold.setBold(true);
    m_rowHeight = std::max(QFontMetrics(font()).lineSpacing(), QFontMetrics(m_bold).lineSpacing());
    m_widest = 0;
    for (qsizetype i = 0; i < m_lines.rowCount(); ++i)
        m_widest = std::max(m_widest, textWidth(i));
    updateScrollBars();
}

int HistoryView::textWidth(qsizetype row) const
{
    const HistoryLines::Row& r = m_lines.row(row);
    return QFontMetrics(r.isError ? m_bold : font()).horizontalAdvance(r.text);
}

int HistoryView::visibleRows() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

void HistoryView::updateScrollBars()
{
    const qsizetype rows = m_lines.rowCount();
    const int page = visibleRows();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(page);
    vertical->setSingleStep(1);
    vertical->setRange(0, int(std::min<qsizetype>(std::max<qsizetype>(0, rows - page), INT_MAX)));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(20);
    horizontal->setRange(0, std::max(0, m_widest + 2 * kMargin - viewport()->width()));
}

void HistoryView::onAppended(qsizetype first, qsizetype count)
{
    const QFontMetrics regular(font());
    const QFontMetrics bold(m_bold);
    for (qsizetype i = first; i < first + count; ++i) {
        const HistoryLines::Row& r = m_lines.row(i);
        // Measuring every row costs more than painting it: the width only matters once it could
        // exceed the widest so far.
        if (qsizetype(r.text.size()) * bold.maxWidth() > m_widest)
            m_widest = std::max(m_widest, (r.isError ? bold : regular).horizontalAdvance(r.text));
    }
    updateScrollBars();
    // The caret goes to the end and the end comes into view.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void HistoryView::onCleared()
{
    m_widest = 0;
    m_anchor = m_cursor = -1;
    updateScrollBars();
    viewport()->update();
}

qsizetype HistoryView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

qsizetype HistoryView::rowAt(int y) const
{
    const qsizetype row = firstVisibleRow() + y / m_rowHeight;
    return std::clamp<qsizetype>(row, 0, std::max<qsizetype>(0, m_lines.rowCount() - 1));
}

std::pair<qsizetype, qsizetype> HistoryView::selection() const
{
    if (m_anchor < 0 || m_lines.rowCount() == 0)
        return { -1, -1 };
    return { std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor) };
}

void HistoryView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const qsizetype first = firstVisibleRow();
    const qsizetype last = std::min(m_lines.rowCount(), first + visibleRows() + 1);
    const auto [selFirst, selLast] = selection();
    const int x = kMargin - horizontalScrollBar()->value();
    const QPalette& pal = palette();
    for (qsizetype i = first; i < last; ++i) {
        const HistoryLines::Row& row = m_lines.row(i);
        const QRect rect(0, int(i - first) * m_rowHeight, viewport()->width(), m_rowHeight);
        const bool selected = i >= selFirst && i <= selLast;
        if (selected)
            painter.fillRect(rect, pal.highlight());
        painter.setFont(row.isError ? m_bold : font());
        painter.setPen(
            selected ? pal.highlightedText().color() : (row.isError ? QColor(Qt::red) : QColor(Qt::black)));
        painter.drawText(QRect(x, rect.top(), std::max(m_widest, rect.width()) + kMargin, m_rowHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.text);
    }
}

void HistoryView::resizeEvent(QResizeEvent* event)
{
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void HistoryView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_lines.rowCount() == 0)
        return;
    const qsizetype row = rowAt(event->position().toPoint().y());
    if (!(event->modifiers() & Qt::ShiftModifier) || m_anchor < 0)
        m_anchor = row;
    m_cursor = row;
    viewport()->update();
}

void HistoryView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return;
    m_cursor = rowAt(event->position().toPoint().y());
    viewport()->update();
}

void HistoryView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void HistoryView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Копировать"), this, &HistoryView::copy);
    copyAction->setEnabled(selection().first >= 0);
    menu.addAction(QStringLiteral("Выделить все"), this, &HistoryView::selectAll);
    menu.exec(event->globalPos());
}

void HistoryView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void HistoryView::selectAll()
{
    if (m_lines.rowCount() == 0)
        return;
    m_anchor = 0;
    m_cursor = m_lines.rowCount() - 1;
    viewport()->update();
}

QString HistoryView::selectedText() const
{
    const auto [first, last] = selection();
    if (first < 0)
        return {};
    QStringList texts;
    for (qsizetype i = first; i <= last; ++i)
        texts.append(m_lines.row(i).text);
    return texts.join(QLatin1Char('\n'));
}

QString HistoryView::toPlainText() const
{
    QStringList texts;
    texts.reserve(m_lines.rowCount());
    for (const HistoryLines::Row& row : m_lines.rows())
        texts.append(row.text);
    return texts.join(QLatin1Char('\n'));
}

void HistoryView::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}
