/*
 * Paints the history rows itself and keeps scroll bars, selection, error filter and search marks
 * in step with the model. Two numberings run through the code: a line is an index in HistoryLines,
 * a view row an index in what is on show, and they differ only while the error filter is on.
 * m_current, m_errorRows and the matches hold lines; m_anchor, m_cursor and the vertical scroll
 * bar hold view rows; lineOf() and viewRowOf() convert. The model's signals lead to onAppended(),
 * onDropped() and onCleared(), which bring this state up to date, then the scroll range, then ask
 * for a repaint.
 */
#include "ui/main/HistoryView.h"

#include "ui/main/HistoryLines.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kMargin = 3;
const QColor kFind(255, 236, 120);
const QColor kCurrentFind(255, 150, 40);
} // namespace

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
    // Has to come before anything that touches the scroll bars, as visibleRows() divides by the
    // row height set here.
    updateMetrics();
    connect(&m_lines, &HistoryLines::rowsAppended, this, &HistoryView::onAppended);
    connect(&m_lines, &HistoryLines::rowsDropped, this, &HistoryView::onDropped);
    connect(&m_lines, &HistoryLines::cleared, this, &HistoryView::onCleared);
    // Lines older than the view are taken in as one append, which also fills m_errorRows.
    if (m_lines.rowCount() > 0)
        onAppended(0, m_lines.rowCount());
}

void HistoryView::updateMetrics()
{
    m_bold = font();
    m_bold.setBold(true);
    // Error rows are bold, so the taller of the two fonts sets one height for all rows; that lets
    // pixels and rows convert by plain multiplication and division.
    m_rowHeight = std::max(QFontMetrics(font()).lineSpacing(), QFontMetrics(m_bold).lineSpacing());
    // Measured from nothing, because a new font may be narrower than the old one.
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
    // Whole rows only: 100 pixels with rows of 16 give 6. The minimum of 1 keeps the page step
    // above zero in a very low window.
    return std::max(1, viewport()->height() / m_rowHeight);
}

qsizetype HistoryView::viewRowCount() const
{
    return m_errorsOnly ? m_errorRows.size() : m_lines.rowCount();
}

qsizetype HistoryView::lineOf(qsizetype viewRow) const
{
    return m_errorsOnly ? m_errorRows.at(viewRow) : viewRow;
}

qsizetype HistoryView::viewRowOf(qsizetype line) const
{
    if (!m_errorsOnly)
        return line;
    const auto it = std::lower_bound(m_errorRows.cbegin(), m_errorRows.cend(), line);
    return it != m_errorRows.cend() && *it == line ? it - m_errorRows.cbegin() : -1;
}

void HistoryView::updateScrollBars()
{
    const qsizetype rows = viewRowCount();
    const int page = visibleRows();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(page);
    vertical->setSingleStep(1);
    // The value is the view row at the top, so 100 rows with a page of 20 give a maximum of 80.
    // Scroll bars count in int, hence the cap.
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
        // Collected with the filter off too, so switching it on needs no scan; rising line numbers
        // keep the list sorted for the binary searches.
        if (r.isError)
            m_errorRows.append(i);
    }
    const qsizetype finds = m_search.matches().size();
    m_search.rowsAppended(m_lines, first, count, m_errorsOnly);
    // A user looking at a find keeps it in sight; otherwise the end comes into view.
    const bool follow = m_current < 0 || verticalScrollBar()->value() == verticalScrollBar()->maximum();
    // Only after the test for follow: once the range has grown, a view that stood at the end no
    // longer has the maximum as its value.
    updateScrollBars();
    if (follow) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        horizontalScrollBar()->setValue(0);
    }
    viewport()->update();
    if (m_search.matches().size() != finds)
        Q_EMIT findsChanged();
}

void HistoryView::onDropped(qsizetype count)
{
    // Counted before dropRows() shortens the list. With error rows 2, 5, 9 and 6 lines dropped,
    // the filtered view loses two rows, the full view six.
    const qsizetype viewDropped = m_errorsOnly
        ? std::lower_bound(m_errorRows.cbegin(), m_errorRows.cend(), count) - m_errorRows.cbegin()
        : count;
    HistoryLines::dropRows(m_errorRows, count);
    const qsizetype finds = m_search.matches().size();
    m_search.rowsDropped(count);
    const bool currentWent = m_current >= 0 && m_current < count;
    if (m_current >= 0)
        m_current = currentWent ? -1 : m_current - count;
    // A selection keeps the rows of it that are left.
    if (m_anchor >= 0) {
        // View rows 3 to 8 with 5 dropped become -2 to 3 and are then cut to 0 to 3; if both ends
        // fall below zero, nothing of the selection is left.
        m_anchor -= viewDropped;
        m_cursor -= viewDropped;
        if (std::max(m_anchor, m_cursor) < 0) {
            m_anchor = m_cursor = -1;
        } else {
            m_anchor = std::max<qsizetype>(0, m_anchor);
            m_cursor = std::max<qsizetype>(0, m_cursor);
        }
    }
    // The rows in sight stay in sight, the end included.
    const int value = verticalScrollBar()->value();
    // The value is read before this call because a smaller range may clamp it. At 80 of 80 with
    // one row dropped, the clamped 79 less 1 would give 78 instead of 79.
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::max<qsizetype>(0, value - viewDropped)));
    viewport()->update();
    if (currentWent || m_search.matches().size() != finds)
        Q_EMIT findsChanged();
}

void HistoryView::onCleared()
{
    m_widest = 0;
    m_anchor = m_cursor = -1;
    m_errorRows.clear();
    // Only the matches go; the search text stays, so lines that arrive later are still searched
    // for it.
    m_search.clear();
    m_current = -1;
    updateScrollBars();
    viewport()->update();
    Q_EMIT findsChanged();
}

void HistoryView::setErrorsOnly(bool on)
{
    if (on == m_errorsOnly)
        return;
    m_errorsOnly = on;
    // The selection is held in view rows, which mean other lines once the filter changes, so it is
    // given up. m_current is a line and survives if that line is still on show.
    m_anchor = m_cursor = -1;
    m_search.reset(m_search.text(), m_lines, m_errorsOnly);
    if (m_current >= 0 && viewRowOf(m_current) < 0)
        m_current = -1;
    // Both branches below set the scroll value, which would be clamped to the old range without
    // this.
    updateScrollBars();
    if (m_current >= 0)
        goTo(m_current);
    else
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    Q_EMIT findsChanged();
}

void HistoryView::setSearchText(const QString& text)
{
    m_search.reset(text, m_lines, m_errorsOnly);
    m_current = -1;
    if (!m_search.matches().isEmpty()) {
        // Find as you type: from the top of what is in sight.
        goTo(m_search.next(std::max(topLine(), qsizetype(0)) - 1));
    }
    viewport()->update();
    Q_EMIT findsChanged();
}

bool HistoryView::findNext()
{
    return showFind(m_search.next(m_current >= 0 ? m_current : std::max(topLine(), qsizetype(0)) - 1));
}

bool HistoryView::findPrevious()
{
    // Without a current find this looks above the top line. In an empty view topLine() gives -1,
    // which previous() takes as "from the end".
    return showFind(m_search.previous(m_current >= 0 ? m_current : topLine()));
}

qsizetype HistoryView::topLine() const
{
    // The lower of the two keeps a scroll value beyond the last row from indexing past the list.
    return viewRowCount() > 0 ? lineOf(std::min(firstVisibleRow(), viewRowCount() - 1)) : -1;
}

bool HistoryView::showFind(qsizetype found)
{
    if (found < 0)
        return false;
    goTo(found);
    // Sent after goTo() has set m_current, so that a listener sees the new find.
    Q_EMIT findsChanged();
    return true;
}

void HistoryView::goTo(qsizetype line)
{
    m_current = line;
    const qsizetype row = viewRowOf(line);
    if (row < 0)
        return;
    // The find comes to the middle of the view unless it is in sight already.
    const qsizetype top = firstVisibleRow();
    // With 20 visible rows, a find in view row 100 brings row 90 to the top.
    if (row < top || row >= top + visibleRows())
        verticalScrollBar()->setValue(int(std::max<qsizetype>(0, row - visibleRows() / 2)));
    const HistoryLines::Row& r = m_lines.row(line);
    const QFontMetrics metrics(r.isError ? m_bold : font());
    const qsizetype at = r.text.indexOf(m_search.text(), 0, Qt::CaseInsensitive);
    // The pixel span of the first occurrence in the line, measured in the font the row is painted
    // with; a bold row measured in the regular font would give the wrong place.
    const int left = metrics.horizontalAdvance(r.text.left(at));
    const int right = left + metrics.horizontalAdvance(r.text.mid(at, m_search.text().size()));
    QScrollBar* horizontal = horizontalScrollBar();
    // Moves sideways only if the find is not wholly in sight, and then leaves a third of the width
    // before it to show what precedes it.
    if (left < horizontal->value() || right + 2 * kMargin > horizontal->value() + viewport()->width())
        horizontal->setValue(std::max(0, left - viewport()->width() / 3));
    viewport()->update();
}

qsizetype HistoryView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

qsizetype HistoryView::rowAt(int y) const
{
    const qsizetype row = firstVisibleRow() + y / m_rowHeight;
    // A drag may go beyond the viewport, so the result is held to rows that exist. An empty view
    // gives 0, which is no real row; mousePressEvent() therefore tests for rows first.
    return std::clamp<qsizetype>(row, 0, std::max<qsizetype>(0, viewRowCount() - 1));
}

std::pair<qsizetype, qsizetype> HistoryView::selection() const
{
    // The pair -1, -1 matches no row in paintEvent(), so painting needs no separate test for a
    // missing selection.
    if (m_anchor < 0 || viewRowCount() == 0)
        return { -1, -1 };
    return { std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor) };
}

void HistoryView::paintFinds(
    QPainter& painter, const QString& text, const QFont& font, const QRect& row, bool current)
{
    const QString& wanted = m_search.text();
    const QFontMetrics metrics(font);
    // Steps on by the length of the text, so marks do not overlap: "aa" in "aaaa" is marked twice.
    // An empty text would not move on at all; holds() turns it away before the call.
    for (qsizetype at = text.indexOf(wanted, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(wanted, at + wanted.size(), Qt::CaseInsensitive)) {
        const int left = row.left() + metrics.horizontalAdvance(text.left(at));
        const int width = metrics.horizontalAdvance(text.mid(at, wanted.size()));
        // row.left() already contains the sideways scroll, and later occurrences lie further right
        // still, so none of them could be seen.
        if (left > viewport()->width())
            break;
        painter.fillRect(QRect(left, row.top(), width, row.height()), current ? kCurrentFind : kFind);
    }
}

void HistoryView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const qsizetype first = firstVisibleRow();
    // One row more than fits whole, for the row cut by the lower edge.
    const qsizetype last = std::min(viewRowCount(), first + visibleRows() + 1);
    const auto [selFirst, selLast] = selection();
    const int x = kMargin - horizontalScrollBar()->value();
    const QPalette& pal = palette();
    for (qsizetype i = first; i < last; ++i) {
        const qsizetype line = lineOf(i);
        const HistoryLines::Row& row = m_lines.row(line);
        const QRect rect(0, int(i - first) * m_rowHeight, viewport()->width(), m_rowHeight);
        const bool selected = i >= selFirst && i <= selLast;
        // The order matters: highlight first, find marks over it, text last, as each layer covers
        // the one before.
        if (selected)
            painter.fillRect(rect, pal.highlight());
        const QFont& font = row.isError ? m_bold : this->font();
        if (m_search.holds(row.text))
            paintFinds(
                painter, row.text, font, QRect(x, rect.top(), rect.width(), m_rowHeight), line == m_current);
        painter.setFont(font);
        painter.setPen(
            selected ? pal.highlightedText().color() : (row.isError ? QColor(Qt::red) : QColor(Qt::black)));
        // drawText() clips to its rectangle, so this one is as wide as the widest row; with the
        // viewport's width alone, a row scrolled sideways would lose its end.
        painter.drawText(QRect(x, rect.top(), std::max(m_widest, rect.width()) + kMargin, m_rowHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.text);
    }
}

void HistoryView::resizeEvent(QResizeEvent* event)
{
    // Read before the range changes, as afterwards the old value says nothing about the end. A
    // view at its end stays there unless a current find holds it.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (atEnd && m_current < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void HistoryView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || viewRowCount() == 0)
        return;
    const qsizetype row = rowAt(event->position().toPoint().y());
    // Shift keeps the old anchor, so the selection stretches from there to the clicked row;
    // without an anchor a Shift click starts a new one.
    if (!(event->modifiers() & Qt::ShiftModifier) || m_anchor < 0)
        m_anchor = row;
    m_cursor = row;
    viewport()->update();
}

void HistoryView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button, so the held ones are tested. The anchor is missing if
    // the rows were cleared during the drag.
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
    // m_bold, the row height and the widest width are all derived from the font and have to be
    // worked out again.
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void HistoryView::selectAll()
{
    if (viewRowCount() == 0)
        return;
    m_anchor = 0;
    m_cursor = viewRowCount() - 1;
    viewport()->update();
}

QString HistoryView::selectedText() const
{
    const auto [first, last] = selection();
    if (first < 0)
        return {};
    QStringList texts;
    // Goes through lineOf(), so with the filter on the hidden lines between two selected errors
    // are left out.
    for (qsizetype i = first; i <= last; ++i)
        texts.append(m_lines.row(lineOf(i)).text);
    return texts.join(QLatin1Char('\n'));
}

QString HistoryView::toPlainText() const
{
    QStringList texts;
    texts.reserve(m_lines.rowCount());
    // Takes the model's rows directly, so the text is complete whatever the filter hides.
    for (const HistoryLines::Row& row : m_lines.rows())
        texts.append(row.text);
    return texts.join(QLatin1Char('\n'));
}

void HistoryView::copy() const
{
    const QString text = selectedText();
    // Without a selection the clipboard keeps what it holds.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}
