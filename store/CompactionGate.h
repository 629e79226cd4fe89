#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

struct sqlite3;

/// Lets the window read bases.mdb while the start-up's compaction runs on its helper thread: the
/// helper opens the gate once the file is known to be sound, and leaves the fold of the log, which
/// would wait for the window's read, until the window says it has read (or will not).
class CompactionGate final
{
public:
    /// Work that the helper takes on for the reader once its VACUUM is done, on the compaction's
    /// handle; set before the helper starts.
    void setHelp(std::function<void(sqlite3*)> help) { m_help = std::move(help); }

    // The helper's side.
    /// The file may be read from now on.
    void open();
    /// Nothing is to be read during the compaction; a gate already open stays open.
    void shut();
    /// Does the work set by setHelp(), unless the window has read already.
    void help(sqlite3* handle);
    /// Returns once the window has read, or will not.
    void waitForReader();

    // The window's side.
    /// Waits for the helper's word: true when the file may be read now.
    bool waitUntilOpen();
    /// The window has read, or will not; it must say so before it waits for the helper.
    void readDone();

private:
    enum class Phase
    {
        Pending,
        Open,
        Shut,
    };

    std::function<void(sqlite3*)> m_help;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Phase m_phase = Phase::Pending;
    bool m_readDone = false;
};
