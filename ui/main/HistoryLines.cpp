#include "ui/main/HistoryLines.h"

HistoryLines::HistoryLines(QObject* parent)
    : QObject(parent)
{ }

void HistoryLines::append(const QString& line, bool isError)
{
    const qsizetype first = m_rows.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line.at(i) != QLatin1Char('\r') && line.at(i) != QLatin1Char('\n'))
            continue;
        m_rows.append(Row { line.mid(start, i - start), isError });
        if (i + 1 < line.size() && line.at(i) == QLatin1Char('\r') && line.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    Q_EMIT rowsAppended(first, m_rows.size() - first);
}

void HistoryLines::clear()
{
    m_rows.clear();
    m_rows.squeeze();
    Q_EMIT cleared();
}
