/*
 * Keeps the history rows in memory and signals each change after the list has been altered, so a
 * slot already sees the new state. With a limit set, append() makes room before it adds, so
 * rowsDropped comes before rowsAppended and the row number in the latter needs no correction.
 */
#include "ui/main/HistoryLines.h"

#include <algorithm>

HistoryLines::HistoryLines(QObject* parent)
    : QObject(parent)
{ }

QString HistoryLines::singleLine(const QString& line)
{
    QString text = line;
    // The pair goes first, or one CR LF would become two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void HistoryLines::dropRows(QList<qsizetype>& rows, qsizetype count)
{
    // Rows 2, 5, 9 with a count of 5: the 2 goes, and 5, 9 become 0, 4.
    rows.erase(rows.begin(), std::lower_bound(rows.begin(), rows.end(), count));
    for (qsizetype& row : rows)
        row -= count;
}

void HistoryLines::setMaxRows(qsizetype most)
{
    m_most = std::max<qsizetype>(0, most);
    if (m_most > 0)
        keepAtMost(m_most);
}

void HistoryLines::keepAtMost(qsizetype most)
{
    if (m_rows.size() <= most)
        return;
    const qsizetype count = m_rows.size() - most;
    m_rows.remove(0, count);
    Q_EMIT rowsDropped(count);
}

void HistoryLines::append(const QString& line, bool isError)
{
    if (m_most > 0)
        keepAtMost(m_most - 1);
    const qsizetype first = m_rows.size();
    m_rows.append(Row { singleLine(line), isError });
    Q_EMIT rowsAppended(first, 1);
}

void HistoryLines::clear()
{
    m_rows.clear();
    m_rows.squeeze();
    Q_EMIT cleared();
}
