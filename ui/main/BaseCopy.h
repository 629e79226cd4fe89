#pragma once

#include <QString>
#include <QVariantMap>

class QSqlRecord;

/// "Создать новую ИБ на основе выбранной ИБ": a new base with every setting of the source, named
/// "Новая на основе: " + the source name, and copies of the source's schedule entries.
class BaseCopy final
{
public:
    /// Returns the id of the new base; 0 when the source is gone. Throws Failure with the engine's text.
    static qint32 copyBase(qint32 sourceId);

    /// "INSERT INTO `table` (`b`, `c`) VALUES (:b, :c);" over every column but the first.
    static QString insertStatement(const QString& table, const QSqlRecord& record);
    /// The values of every column but the first. A NULL becomes the zero date-time in a date-time
    /// column and 0 in a number column; a NULL text stays NULL.
    static QVariantMap parameters(const QSqlRecord& record, const QString& table);
};
