#pragma once

#include <QString>

/// Start-up of bases.mdb: creation when missing, compaction, connection and the upgrade of the tables
/// to the current layout. Problems are shown through MessageFunnel.
class SettingsDatabase final
{
public:
    /// Returns true when the layout is complete and the window may fill its lists. A file that is not
    /// an SQLite database is never deleted or overwritten.
    static bool open(const QString& path);
};
