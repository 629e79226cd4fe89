#pragma once

#include <QList>
#include <QString>

class HistoryLines;

/// The rows of the history that hold a text, letter case ignored, kept up to date as lines arrive, so
/// that going to the next or previous one stays quick in a history of months. With errorsOnly only
/// error rows count, as the view shows no others.
class HistorySearch final
{
public:
    /// Finds every row anew; an empty text finds nothing.
    void reset(const QString& text, const HistoryLines& lines, bool errorsOnly);
    /// Looks at rows first..first+count-1, which have just been appended.
    void rowsAppended(const HistoryLines& lines, qsizetype first, qsizetype count, bool errorsOnly);
    /// The lines were cleared.
    void clear() { m_matches.clear(); }
    /// The first count rows of the lines went.
    void rowsDropped(qsizetype count);

    const QString& text() const { return m_text; }
    /// The matching rows, in order.
    const QList<qsizetype>& matches() const { return m_matches; }
    /// The first matching row after row (-1: from the start), wrapping round; -1 without matches.
    qsizetype next(qsizetype row) const;
    /// The last matching row before row (-1 or past the end: from the end), wrapping round; -1 without
    /// matches.
    qsizetype previous(qsizetype row) const;
    /// Position of a matching row among the matches, from 1; 0 when it is none of them.
    qsizetype ordinal(qsizetype row) const;
    bool holds(const QString& rowText) const;

private:
    QString m_text;
    QList<qsizetype> m_matches;
};
