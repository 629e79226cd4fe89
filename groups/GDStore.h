#pragma once

#include "groups/GroupAction.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QVariantMap>

#include <optional>

/// The group actions in the settings database (`gd` and `gd_items`) as the editor and the list use
/// them. Every save runs as one transaction, so a failure leaves the stored group action whole and a
/// running executor never reads one half stored. All functions throw Failure on a database error.
class GDStore final
{
public:
    /// The group action with that id, items in the order stored; empty when no row has that id.
    static std::optional<GroupAction> load(qint32 id);
    /// Stores a new group action with `Start` and `LastDo` = now; returns its id.
    static qint32 insert(const GroupAction& action, const QDateTime& now);
    /// Replaces the settings and every item of the group action by new rows with new ids; each item
    /// keeps its `LastDo`, the group keeps `Start` and `LastDo`.
    static void update(qint32 id, const GroupAction& action);
    /// "Создать новое групповое действие на основе выбранного": every column of the source row and
    /// its items, NULLs as NULL, named "Новая на основе: " + the source name. Returns the new id; 0
    /// when the source is gone.
    static qint32 copy(qint32 sourceId);

    /// "INSERT INTO `table` (`b`, `c`) VALUES (:b, :c);" over every column but the first.
    static QString copyStatement(const QString& table, const QSqlRecord& record);
};
