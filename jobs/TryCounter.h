#pragma once

#include <QtGlobal>

/// The try counter `try_used` of the schedule entry that started a job; the scheduler retries an
/// entry while the counter stays below its allowance. Entry id -1 (no entry) is left alone.
class TryCounter final
{
public:
    static void increase(qint32 entryId);
    static void reset(qint32 entryId);
};
