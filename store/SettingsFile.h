#pragma once

#include "store/AppSettings.h"

#include <QString>

/// Meridex.ini: Windows INI semantics (sections and keys without regard to case, Windows-1251 text).
class SettingsFile final
{
public:
    /// Meridex.ini in the program folder.
    SettingsFile();
    explicit SettingsFile(QString path);

    /// Every key in order; a missing or unparsable value keeps the value it has in `defaults` (the
    /// current column widths and window placements come in that way).
    AppSettings read(const AppSettings& defaults) const;
    /// Every key in order. Throws Failure naming the file when it cannot be written.
    void write(const AppSettings& settings) const;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};
