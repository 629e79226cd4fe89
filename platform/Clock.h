#pragma once

#include <QDateTime>

/// Every clock read, tick count and fixed pause of the program goes through here, so tests can set
/// the date and shorten the pauses.
class Clock
{
public:
    virtual ~Clock() = default;

    /// Local date and time.
    virtual QDateTime now() const = 0;
    /// Milliseconds since an arbitrary start; wraps at 2^32 like the system tick count.
    virtual quint32 tickCount() const = 0;
    /// A pause of the program's own (polling, the fixed waits between protocol steps).
    virtual void sleep(int milliseconds) = 0;

    static Clock& instance();
    /// Replaces the clock for the whole process; nullptr restores the system clock.
    static void setInstance(Clock* clock);
};
