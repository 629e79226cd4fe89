#pragma once

#include "store/AppSettings.h"

#include <QString>
#include <QStringList>

class IniFile;

/// Meridex.ini: Windows INI semantics (sections and keys without regard to case, Windows-1251 text).
class SettingsFile final
{
public:
    /// Meridex.ini in the program folder.
    SettingsFile();
    explicit SettingsFile(QString path);

    /// Every key in order; a missing or unparsable value keeps the value it has in `defaults` (the
    /// current column widths and window placements come in that way). A file that cannot be read
    /// reads as missing. Times are "HH:mm:ss", date-times "dd.MM.yyyy HH:mm:ss" (the Russian
    /// locale's forms, in any session locale); the never-archived LastArc is 30.12.1899 00:00:00.
    AppSettings read(const AppSettings& defaults) const;
    /// Every key in order, in one atomic replacement of the file that keeps its other sections, keys
    /// and comments. Throws Failure naming the file when it cannot be read or written; the file then
    /// stays as it was, whole.
    void write(const AppSettings& settings) const;

    const QString& path() const { return m_path; }
    /// What to tell the user of each stored password that could not be opened: read() keeps its
    /// stored form (keptPassword) and opens the field empty.
    QStringList keptPasswordNotices(const AppSettings& settings) const;

private:
    static AppSettings read(const AppSettings& defaults, const IniFile& ini);
    static void apply(const AppSettings& settings, IniFile& ini);

    QString m_path;
};
