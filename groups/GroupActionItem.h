#pragma once

#include <QDateTime>

/// One condition or action of a group action: a row of `gd_items` without its ids.
struct GroupActionItem
{
    qint32 baseId = 0;
    int type = 2; ///< 0 load, 1 unload, 2 load then unload
    bool writeIfRead = false;
    /// When the item's exchange last took effect inside a run; the zero date-time for a new item,
    /// invalid for a NULL (kept as NULL).
    QDateTime lastDo;

    bool operator==(const GroupActionItem&) const = default;
};
