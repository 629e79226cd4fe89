#pragma once

#include <QList>
#include <QObject>
#include <QString>

/// The lines of the exchange history since start (or the last clearing), the model behind the
/// history box. A line with line breaks in it (1C's whole log) becomes several rows that share its
/// error flag, so every row is one line of text.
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

    void append(const QString& line, bool isError);
    void clear();

    qsizetype rowCount() const { return m_rows.size(); }
    const Row& row(qsizetype index) const { return m_rows.at(index); }
    const QList<Row>& rows() const { return m_rows; }

Q_SIGNALS:
    void rowsAppended(qsizetype first, qsizetype count);
    void cleared();

private:
    QList<Row> m_rows;
};
