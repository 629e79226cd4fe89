#pragma once

#include <QList>
#include <QString>

/// A Wine prefix: its folder and its drive letters (the links in its dosdevices folder), which turn a
/// local path into the Windows path a program in that prefix sees, as `winepath -w` does, without
/// starting Wine.
class WinePrefix final
{
public:
    explicit WinePrefix(const QString& folder);

    /// The prefix of a Windows program: the setting when it is not empty; else the folder above the
    /// drive_c (or dosdevices) folder on the program's path; else Wine's own default, $WINEPREFIX or
    /// ~/.wine.
    static WinePrefix locate(const QString& program, const QString& setting);

    const QString& folder() const { return m_folder; }
    /// Wine has made the prefix (its dosdevices folder exists).
    bool isBuilt() const;

    /// "X:\..." for a local path. Like Wine, the drive is found by the folders themselves, not their
    /// spelling, and the deepest drive folder that holds the path wins. Throws Failure when no drive
    /// holds the path, or a name on it cannot be a Windows name.
    QString windowsPath(const QString& localPath) const;
    /// The local path of "X:\...", each name spelt as on disk when only its letter case differs;
    /// empty when that drive is not mapped or the text is no drive path.
    QString localPath(const QString& windowsPath) const;

private:
    struct Drive
    {
        char letter;
        QString root;
    };
    /// The mapped drives in letter order; Wine's defaults (c: the drive_c folder, z: the root
    /// folder) while the prefix has no dosdevices folder yet.
    QList<Drive> drives() const;

    QString m_folder;
};
