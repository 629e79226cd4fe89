#pragma once

#include <QObject>
#include <QThread>

#include <functional>

class ScheduleTick;

/// Runs the window's scheduler ticks with their fresh reads of `sync_times`, `bases` and `gd` on a
/// thread of their own, with its own connection, so the window never waits for the database; the
/// decisions and the starts stay on the main thread. Owns the thread and ends it when destroyed.
class ScheduleReader final : public QObject
{
    Q_OBJECT

public:
    /// Reads that found the database changed by the time of the decision before the tick reads
    /// on the main thread instead.
    static constexpr int kAttempts = 3;

    ScheduleReader();
    ~ScheduleReader() override;

    /// One tick (main thread): at once when the rows the tick keeps are current; otherwise the read
    /// runs on the reader's thread while an event loop keeps the window going, and the tick decides
    /// with it. abandoned is asked after each wait: true drops the tick (the program is ending).
    /// Throws what the tick throws.
    void tick(ScheduleTick& tick, const std::function<bool()>& abandoned);

Q_SIGNALS:
    /// A read has been made (emitted on the reader's thread).
    void readingReady();

private:
    QThread m_thread;
    QObject* m_worker;
};
