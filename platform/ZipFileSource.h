#pragma once

#include <QString>

struct zip_source;
struct zip_error;

/// A libzip source for an archive file that writes the changed archive through AtomicFile: every write
/// checked, synced before it replaces the file. libzip's own file source renames an unsynced file into
/// place.
class ZipFileSource final
{
public:
    /// A new source for the file at path (which need not exist yet); nullptr and `error` set on failure.
    /// Freed by libzip with the archive, or by zip_source_free.
    static zip_source* create(const QString& path, zip_error* error);
};
