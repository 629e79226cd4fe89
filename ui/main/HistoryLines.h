#pragma once

#include <QList>
#include <QObject>
#include <QString>

/// The lines of the exchange history since start (or the last clearing), the model behind the
/// history box, one row per line; the oldest go first beyond setMaxRows() (the daily files keep
/// them).
class HistoryLines final : public QObject
{
    Q_OBJECT

public:
    struct Row
    {
        QString text;
        bool isError = false;
    };

    explicit HistoryLines(QObject* parent = nullptr);

    /// Line breaks inside the line (a base named with one, 1C's whole log) become blanks.
    void append(const QString& line, bool isError);
    void clear();
    /// 0: no limit.
    void setMaxRows(qsizetype most);

    qsizetype rowCount() const { return m_rows.size(); }
    const Row& row(qsizetype index) const { return m_rows.at(index); }
    const QList<Row>& rows() const { return m_rows; }

    /// The line with each CR LF, CR or LF replaced by a blank.
    static QString singleLine(const QString& line);
    /// A sorted list of row numbers after the first `count` rows were dropped: theirs go, the others
    /// move up.
    static void dropRows(QList<qsizetype>& rows, qsizetype count);

Q_SIGNALS:
    void rowsAppended(qsizetype first, qsizetype count);
    /// The first `count` rows went; every row after them is now `count` rows higher up.
    void rowsDropped(qsizetype count);
    void cleared();

private:
    void keepAtMost(qsizetype most);

    QList<Row> m_rows;
    qsizetype m_most = 0;
};
