#pragma once

#include <QString>

/// Start with the user's session: the XDG autostart file Meridex.desktop in $XDG_CONFIG_HOME/autostart
/// (~/.config/autostart without it), whose Exec is the quoted path of the program and the word Hide.
class Autostart final
{
public:
    /// executablePath empty: the running program.
    explicit Autostart(QString executablePath = {});

    static QString filePath();
    /// The command as the desktop file means it: "\"<path>\" Hide".
    QString command() const;

    /// The file exists and its Exec is our command, compared without regard to case.
    bool isEnabled() const;
    /// Throws Failure naming the file.
    void enable() const;
    /// Removes the file; throws Failure naming it when it stays.
    void disable() const;

    /// Exec of a desktop file as written, and back (desktop string escapes, quoting of the path).
    static QString execValue(const QString& executablePath);
    static QString unescapeValue(const QString& value);

private:
    QString m_executable;
};
