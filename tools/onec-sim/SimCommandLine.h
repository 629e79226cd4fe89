#pragma once

#include <QString>
#include <QStringList>

/// The command line that 1C's callers speak: a mode word, then switches such as /D<folder>, each as
/// an argument of its own; a value may stand in double quotes (/D"C:\x"). Options of the stand-in
/// itself start with "--".
class SimCommandLine final
{
public:
    enum class Mode
    {
        Config,
        User,
    };

    /// Throws Failure with a usage text when the line is not understood.
    static SimCommandLine parse(const QStringList& arguments);
    static QString usage();

    Mode mode = Mode::Config;
    QString baseFolder;
    QString user;
    QString password;
    QString parameterFile;
    /// User session: seconds between looks for the stop file, and from seeing it to the end.
    double pollSeconds = 60;
    double closeSeconds = 45;
};
