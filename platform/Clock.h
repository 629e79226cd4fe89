#pragma once

#include <QDateTime>

#include <functional>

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
    /// A pause like sleep() that ends as soon as `ended` says so: it is called with the real
    /// milliseconds it may wait, waits for the event itself, and returns whether it came. Returns
    /// what `ended` returned.
    virtual bool waitUntil(int milliseconds, const std::function<bool(int realMilliseconds)>& ended);

    static Clock& instance();
    /// Replaces the clock for the whole process; nullptr restores the system clock.
    static void setInstance(Clock* clock);
};
