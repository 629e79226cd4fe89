#pragma once

#include <QString>

/// 1C's own files in a base folder, found whatever their letter case, as 1C on Windows or under Wine
/// finds them: the storage marker, the sign of users in the base and the lock files.
class OneSFiles final
{
public:
    enum class Kind
    {
        /// Neither 1Cv7.DD nor 1Cv7.DDS.
        Unknown,
        /// 1Cv7.DD.
        File,
        /// 1Cv7.DDS without 1Cv7.DD.
        Sql,
    };

    static Kind kind(const QString& folder);
    /// "??", "DBF" or "SQL", as the pages show the kind.
    static QString kindText(Kind kind);
    /// SYSLOG/links.tmp exists: users are in the base.
    static bool inUse(const QString& folder);
    /// Removes SYSLOG/links.tmp and 1Cv7.LCK in every spelling found; failures are ignored.
    static void removeLocks(const QString& folder);
};
