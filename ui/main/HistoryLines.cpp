/*
 * Keeps the rows in arrival order and signals after each change, so a listener already finds the
 * new state in the model.
 */
#include "ui/main/HistoryLines.h"

HistoryLines::HistoryLines(QObject* parent)
    : QObject(parent)
{ }

QString HistoryLines::singleLine(const QString& line)
{
    QString text = line;
    // CR LF goes first, or each pair would become two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void HistoryLines::append(const QString& line, bool isError)
{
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
