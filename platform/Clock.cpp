/*
 * Keeps the process-wide clock in an atomic pointer that is never null; a clock passed to
 * setInstance is not owned and must outlive its use.
 */
#include "platform/Clock.h"

#include "platform/SystemClock.h"

#include <algorithm>
#include <atomic>

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock { &g_systemClock };
} // namespace

Clock& Clock::instance()
{
    return *g_clock.load(std::memory_order_acquire);
}

void Clock::setInstance(Clock* clock)
{
    g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release);
}

bool Clock::waitUntil(int milliseconds, const std::function<bool(int)>& ended)
{
    return ended(std::max(0, milliseconds));
}
