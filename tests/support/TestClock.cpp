/*
 * Derives simulated time from a start date, an offset and a real timer scaled by the speed. Each
 * change of speed or freezing first folds the time passed so far into the offset and restarts the
 * timer, so the clock does not jump. The mutex guards this state, since jobs on other threads read
 * the clock and pause on it while the test changes it.
 */
#include "tests/support/TestClock.h"

#include <QThread>

#include <cmath>
#include <utility>

TestClock::TestClock(const QDateTime& start, double speed)
    : m_start(start)
    , m_speed(speed)
{
    m_real.start();
    Clock::setInstance(this);
}

TestClock::~TestClock()
{
    Clock::setInstance(nullptr);
}

qint64 TestClock::elapsedLocked() const
{
    // With speed 10, 500 real milliseconds count as 5000; the offset is added unscaled.
    const qint64 real = m_frozen ? 0 : std::llround(double(m_real.elapsed()) * m_speed);
    return real + m_offset;
}

void TestClock::setNow(const QDateTime& now)
{
    QMutexLocker lock(&m_mutex);
    // Banks the elapsed time before it is reset, so the tick count runs on evenly while the date
    // jumps. The unsigned sum may wrap past 32 bits.
    m_tickBase += quint32(elapsedLocked());
    m_start = now;
    m_offset = 0;
    m_real.restart();
}

void TestClock::setSpeed(double speed)
{
    QMutexLocker lock(&m_mutex);
    // Must be taken while m_speed still holds the old value, or the time already passed would be
    // rescaled.
    m_offset = elapsedLocked();
    m_real.restart();
    m_speed = speed;
}

void TestClock::setFrozen(bool frozen)
{
    QMutexLocker lock(&m_mutex);
    m_offset = elapsedLocked();
    // On thawing, this drops the real time spent frozen, which would otherwise be added at once.
    m_real.restart();
    m_frozen = frozen;
}

void TestClock::advance(qint64 milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_offset += milliseconds;
}

QList<int> TestClock::takePauses()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_pauses, {});
}

QDateTime TestClock::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_start.addMSecs(elapsedLocked());
}

quint32 TestClock::tickCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_tickBase + quint32(elapsedLocked());
}

void TestClock::sleep(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    bool frozen = false;
    double speed = 1.0;
    {
        QMutexLocker lock(&m_mutex);
        frozen = m_frozen;
        speed = m_speed;
        m_pauses.append(milliseconds);
        if (frozen)
            m_offset += milliseconds;
    }
    // Always give up the processor for a moment, so polling loops let other threads work.
    const auto real = frozen ? 1.0 : std::max(1.0, double(milliseconds) / speed);
    QThread::usleep(static_cast<unsigned long>(real * 1000.0));
}

bool TestClock::waitUntil(int milliseconds, const std::function<bool(int)>& ended)
{
    bool frozen = false;
    double speed = 1.0;
    {
        QMutexLocker lock(&m_mutex);
        frozen = m_frozen;
        speed = m_speed;
        m_pauses.append(milliseconds);
        // A zero or negative wait is recorded but must not turn the clock back.
        if (frozen && milliseconds > 0)
            m_offset += milliseconds;
    }
    const double real = frozen ? 1.0 : std::max(1.0, double(milliseconds) / speed);
    // Called after the lock is released, so the callback may read the clock without a deadlock.
    // Rounded up: 25 ms at speed 10 is 2.5 and becomes 3.
    return ended(int(std::ceil(real)));
}
