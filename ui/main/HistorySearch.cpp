/*
 * Keeps the numbers of the matching lines in a sorted list and answers next, previous and ordinal
 * by binary search in it. New rows have to be reported in rising order, and dropped ones as well,
 * or the list no longer fits the lines.
 */
#include "ui/main/HistorySearch.h"

#include "ui/main/HistoryLines.h"

#include <algorithm>

bool HistorySearch::holds(const QString& rowText) const
{
    return !m_text.isEmpty() && rowText.contains(m_text, Qt::CaseInsensitive);
}

void HistorySearch::reset(const QString& text, const HistoryLines& lines, bool errorsOnly)
{
    m_text = text;
    m_matches.clear();
    rowsAppended(lines, 0, lines.rowCount(), errorsOnly);
}

void HistorySearch::rowsAppended(const HistoryLines& lines, qsizetype first, qsizetype count, bool errorsOnly)
{
    if (m_text.isEmpty())
        return;
    for (qsizetype row = first; row < first + count; ++row) {
        const HistoryLines::Row& r = lines.row(row);
        if ((!errorsOnly || r.isError) && holds(r.text))
            m_matches.append(row);
    }
}

void HistorySearch::rowsDropped(qsizetype count)
{
    HistoryLines::dropRows(m_matches, count);
}

qsizetype HistorySearch::next(qsizetype row) const
{
    if (m_matches.isEmpty())
        return -1;
    // Matches 3, 8, 12: from 8 this gives 12, from 12 it wraps to 3.
    const auto it = std::upper_bound(m_matches.cbegin(), m_matches.cend(), row);
    return it == m_matches.cend() ? m_matches.first() : *it;
}

qsizetype HistorySearch::previous(qsizetype row) const
{
    if (m_matches.isEmpty())
        return -1;
    if (row < 0)
        return m_matches.last();
    // A row past the end needs no case of its own: lower_bound gives the end, and the match before
    // that is the last one.
    const auto it = std::lower_bound(m_matches.cbegin(), m_matches.cend(), row);
    return it == m_matches.cbegin() ? m_matches.last() : *std::prev(it);
}

qsizetype HistorySearch::ordinal(qsizetype row) const
{
    const auto it = std::lower_bound(m_matches.cbegin(), m_matches.cend(), row);
    // Matches 3, 8, 12: row 8 gives 2, row 9 gives 0.
    return it != m_matches.cend() && *it == row ? (it - m_matches.cbegin()) + 1 : 0;
}
