#pragma once

#include "store/DatabaseFile.h"

#include <QString>

#include <memory>
#include <optional>

class CompactionGate;
class FileCompaction;

/// Start-up of bases.mdb: creation when missing, compaction, connection and the upgrade of the tables
/// to the current layout. Problems are shown through MessageFunnel.
class SettingsDatabase final
{
public:
    /// What the work on the file itself found: whether its folder takes writes, the file's state and
    /// the outcome of its compaction.
    struct FileCheck
    {
        bool writable = false;
        DatabaseFile::State state = DatabaseFile::State::Missing;
        QString detail;
        std::optional<QString> compactionFailure;
        /// The compaction's handle, kept open to tell whether anything else wrote to the file since.
        std::shared_ptr<FileCompaction> compaction;

        /// True unless the file was compacted and nothing but the compaction has written to it since
        /// it was found sound.
        bool othersWroteSinceCheck() const;
    };

    /// The file's own part of the start: the folder's write probe, the file's state and its
    /// compaction. It opens no connection and shows nothing, so it may run on another thread. With a
    /// gate, the file may be read through it while the compaction runs.
    static FileCheck check(const QString& path, CompactionGate* gate = nullptr);

    /// Returns true when the layout is complete and the window may fill its lists. A file that is not
    /// an SQLite database is never deleted or overwritten.
    static bool open(const QString& path);
    /// The same, after check() of the same path has run.
    static bool open(const QString& path, const FileCheck& check);
};
