#pragma once

#include <QString>
#include <QStringList>

/// What making a folder with its parents would create, for a caller that must not create some
/// folders: paths compare with their existing part resolved (links followed, "." and ".." gone).
class MissingFolders final
{
public:
    /// The folders that making path with its parents would create, outermost first; none when it
    /// exists.
    static QStringList of(const QString& path);
    /// path absolute, with its deepest existing folder in canonical form and the rest cleaned.
    static QString resolved(const QString& path);
    /// Making path would create folder itself or a folder that holds it.
    static bool wouldCreate(const QString& path, const QString& folder);
};
