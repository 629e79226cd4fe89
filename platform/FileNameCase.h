#pragma once

#include <QString>
#include <QStringList>

/// Finds files by names whose letter case may differ from the spelling asked for, as Windows and Wine
/// do: a folder copied from Windows may hold 1CV7.DD or syslog/LINKS.TMP where 1Cv7.DD and
/// SYSLOG/links.tmp are looked for.
class FileNameCase final
{
public:
    /// Every existing path below folder whose components match relative ("SYSLOG/links.tmp") ignoring
    /// letter case, the exact spelling first; every component but the last must be a folder.
    static QStringList findAll(const QString& folder, const QString& relative);
    /// The first of findAll(); empty when there is none.
    static QString find(const QString& folder, const QString& relative);
    /// find() names a file (not a folder).
    static bool isFile(const QString& folder, const QString& relative);
};
