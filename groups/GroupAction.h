#pragma once

#include "groups/GroupActionItem.h"

#include <QList>
#include <QString>
#include <QTime>

/// A group action as its editor shows and stores it: a row of `gd` without `id`, `Start` and `LastDo`,
/// and its items, conditions and actions each in the order they are run.
struct GroupAction
{
    QString name;
    bool autoStart = false;
    int type = 8; ///< 0 Monday … 6 Sunday, 7 every day, 8 every `interval` minutes
    QTime time; ///< only the time of day counts
    int interval = 10; ///< minutes
    int period1 = 60; ///< pause between condition passes, seconds
    int period2 = 10; ///< time-out of the condition phase, minutes
    QList<GroupActionItem> conditions;
    QList<GroupActionItem> actions;

    bool operator==(const GroupAction&) const = default;
};
