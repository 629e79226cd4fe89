#pragma once

#include <QString>
#include <QStringList>

/// What one job left when it ended: its history lines, for the status and the alert letters.
struct JobOutcome
{
    enum class Kind
    {
        Load,
        Unload,
        Group, ///< a group action
        Archive,
    };

    Kind kind = Kind::Load;
    qint32 id = 0; ///< the base or the group action; 0 for the archive job
    QString name; ///< the base's or the group action's name; "Архивация" and the archived base for the
                  ///< archive job
    QStringList lines; ///< in order; an error line with "!!!" in front, as in the daily files
    QString lastError; ///< the last error line, without "!!!"; empty when there was none

    bool failed() const { return !lastError.isEmpty(); }
};
