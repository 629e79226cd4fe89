/*
 * Serves wall-clock time, steady ticks and thread sleep straight from Qt and std::chrono.
 */
#include "platform/SystemClock.h"

#include <QThread>

#include <chrono>

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

quint32 SystemClock::tickCount() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Wraps after 2^32 ms, about 49.7 days; unsigned subtraction still measures intervals across
    // the wrap.
    return static_cast<quint32>(ms.count());
}

void SystemClock::sleep(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}
