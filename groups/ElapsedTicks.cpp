/*
 * Extends a wrapping 32-bit tick count to a 64-bit total, one reading at a time.
 */
#include "groups/ElapsedTicks.h"

#include "platform/Clock.h"

ElapsedTicks::ElapsedTicks()
    : m_last(Clock::instance().tickCount())
{ }

qint64 ElapsedTicks::elapsed()
{
    const quint32 now = Clock::instance().tickCount();
    // From 0xFFFFFFF0 to 0x10 the difference is 32, despite the wrap.
    m_total += quint32(now - m_last);
    m_last = now;
    return m_total;
}
