/*
 * Declares a Clock that reads the system's time and really sleeps.
 */
#pragma once

#include "platform/Clock.h"

/// The real clock.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    quint32 tickCount() const override;
    void sleep(int milliseconds) override;
};
