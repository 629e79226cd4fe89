#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/// One record of a base's data: a unique id, the code of the base where it was made, and its text.
/// Written as one UTF-8 line "id<TAB>origin<TAB>text".
struct SimRecord
{
    QString id;
    QString origin;
    QString text;

    QByteArray toLine() const;
    /// False for a line that is not a record.
    static bool fromLine(const QByteArray& line, SimRecord& record);
};

using SimRecords = QList<SimRecord>;
