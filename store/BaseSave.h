#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QTime>
#include <QVariantMap>

/// One schedule entry of a base as the exchange dialog loads and writes it (`sync_times` without `id`
/// and `try_used`). Only the time of day counts in the three time values.
struct ScheduleRowValues
{
    int day = 8; ///< 0 Monday .. 6 Sunday, 7 every day, 8 every `interval` minutes
    QTime time;
    int type = 2; ///< 0 load, 1 unload, 2 load then unload
    bool writeIfRead = false;
    int interval = 10;
    int tryCount = 0;
    bool timeBorder = false;
    QTime timeBorderFrom { 0, 0, 0 };
    QTime timeBorderTo { 23, 59, 59 };

    bool operator==(const ScheduleRowValues&) const = default;

    /// A row of "SELECT * FROM `sync_times`": an unreadable day is Monday, a type other than 0 or 1 is
    /// load then unload, the window is on only for exactly "y".
    static ScheduleRowValues fromRecord(const QSqlRecord& record);
    /// The rows of one base in the order the database returns them.
    static QList<ScheduleRowValues> readAll(qint32 baseId);
};

/// The save of the exchange dialog: the base's 71 edited columns and all its schedule entries. Each save
/// is one transaction, so a failure leaves the stored record and its entries as they were.
class BaseSave final
{
public:
    /// UPDATE of the base, DELETE of its entries, one INSERT per row. Throws Failure with the engine's
    /// text.
    static void update(qint32 id, const QVariantMap& parameters, const QList<ScheduleRowValues>& rows);
    /// INSERT of the base, "SELECT MAX(`id`) FROM `bases`;" for its id, then the rows; returns the id.
    static qint32 insert(const QVariantMap& parameters, const QList<ScheduleRowValues>& rows);

    static QString updateStatement(qint32 id);
    static QString insertStatement();
    static QString scheduleInsertStatement();
};
