#pragma once

#include <QProcess>
#include <QString>

#include <memory>

/// A real process that holds a file or a folder open (as its descriptor 3) and sleeps, as another
/// program using a base would; ended when the object goes.
class FileHolder final
{
public:
    /// With ignoreTerm the process ignores SIGTERM, as a hung program would. nullptr when it did not
    /// get as far as holding the path.
    static std::unique_ptr<QProcess> start(const QString& path, bool ignoreTerm = false);
};
