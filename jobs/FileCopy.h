#pragma once

#include <QString>

/// Copies a file over another through a temporary file beside the target, renamed into place only
/// when complete, so a broken copy never replaces a good archive. The copy keeps the source's
/// modification time.
class FileCopy final
{
public:
    /// Throws Failure naming the file that could not be read or written.
    static void replace(const QString& source, const QString& target);
};
