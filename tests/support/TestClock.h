#pragma once

#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>

/// A clock for tests: starts at a set date and time, runs `speed` times faster than real time (so
/// every fixed pause and time limit shrinks by that factor), or stands still until advanced.
/// Installs itself as the process clock for its lifetime.
class TestClock final : public Clock
{
public:
    explicit TestClock(const QDateTime& start = QDateTime::currentDateTime(), double speed = 1.0);
    ~TestClock() override;

    void setNow(const QDateTime& now);
    /// Real milliseconds are multiplied by speed; pauses divided by it.
    void setSpeed(double speed);
    /// A frozen clock moves only by advance() and by the pauses taken (each pause advances it).
    void setFrozen(bool frozen);
    void advance(qint64 milliseconds);
    /// The pauses asked for since the clock was made or last asked, in milliseconds, in order.
    QList<int> takePauses();

    QDateTime now() const override;
    quint32 tickCount() const override;
    void sleep(int milliseconds) override;
    bool waitUntil(int milliseconds, const std::function<bool(int)>& ended) override;

private:
    qint64 elapsedLocked() const;

    mutable QMutex m_mutex;
    QDateTime m_start;
    QElapsedTimer m_real;
    qint64 m_offset = 0;
    double m_speed = 1.0;
    bool m_frozen = false;
    QList<int> m_pauses;
    quint32 m_tickBase = 0x7fff0000u; // close to the wrap, so tick arithmetic is exercised
};
