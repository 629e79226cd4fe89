#pragma once

#include <QString>

/// The program folder, where the settings, scratch files and logs live. MERIDEX_HOME names it when set
/// (tests, several copies on one machine). Otherwise a copy run from where it was built or unpacked
/// keeps it beside its executable; an installed copy (<prefix>/bin/meridex with <prefix>/share/meridex)
/// keeps it in /var/lib/meridex when it runs as the service and in ~/.local/share/meridex for a user,
/// since /usr/bin is nobody's to write.
class ProgramFolder final
{
public:
    /// Absolute path without a trailing separator.
    static QString path();
    /// path() + "/" + relative.
    static QString file(const QString& relative);
    /// The folder the service uses: the same rules with the service's view of the copy.
    static QString servicePath();

    /// What the choice depends on; path() reads it from the process and its environment.
    struct Facts
    {
        QString home; ///< MERIDEX_HOME
        QString executableFolder;
        bool installed = false; ///< see isInstalledCopy()
        bool service = false; ///< started by the unit (MERIDEX_SERVICE=Meridex)
        QString dataHome; ///< XDG_DATA_HOME
        QString userHome; ///< HOME
    };
    static QString choose(const Facts& facts);
    /// <prefix>/bin with <prefix>/share/meridex beside it, as a package lays the program out.
    static bool isInstalledCopy(const QString& executableFolder);

    static const QString ServiceFolder; ///< "/var/lib/meridex"

private:
    static Facts facts();
};
