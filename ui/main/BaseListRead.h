#pragma once

#include "ui/main/ActionsPage.h"
#include "ui/main/BaseListItem.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

/// The read of RBDLV's rows from the database, cut into runs of ids that several threads can take in
/// turn, each on its own connection: with thousands of bases, the start-up's helper thread reads
/// alongside the window's.
class BaseListRead final
{
public:
    /// runs: at most how many parts the ids are cut into; with one, the table is read in a single
    /// statement.
    explicit BaseListRead(int runs = 1);
    BaseListRead(const BaseListRead&) = delete;
    BaseListRead& operator=(const BaseListRead&) = delete;

    /// Reads the runs that no other thread has taken, on `handle` (the calling thread's connection when
    /// null), until none is left or one fails. Several threads may be in it at once.
    void take(sqlite3* handle = nullptr);
    /// Waits until no thread is in take(), then gives the rows in the list's order, with what ended a
    /// run early; runs that nobody took by then are not read.
    ActionsPage::BaseRows rows();

private:
    struct Place
    {
        quint32 keyStart;
        quint32 keySize;
    };
    struct Run
    {
        std::vector<std::unique_ptr<BaseListItem>> made;
        std::vector<Place> places;
        std::string keys;
    };

    /// Cuts the ids into runs, once, on the first taker's connection.
    void plan(sqlite3* handle);
    void read(size_t index, Run& run, sqlite3* handle) const;

    const int m_most;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_planned = false;
    /// The first id and the width of a run; the last run takes the rest.
    qint64 m_first = 0;
    quint64 m_width = 0;
    std::vector<Run> m_runs;
    size_t m_next = 0;
    int m_readers = 0;
    bool m_closed = false;
    std::exception_ptr m_failure;
};
