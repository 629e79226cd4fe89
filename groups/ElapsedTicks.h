#pragma once

#include <QtGlobal>

/// Milliseconds since creation in 64 bits, from the clock's tick count that wraps at 2^32: every
/// reading adds the difference to the previous one modulo 2^32, so the total stays right across
/// wraps, and past 49 days, as long as it is read at least once in every 49 days.
class ElapsedTicks final
{
public:
    ElapsedTicks();
    qint64 elapsed();

private:
    quint32 m_last;
    qint64 m_total = 0;
};
