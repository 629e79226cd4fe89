/*
 * Keeps one process-wide set of limits behind a mutex, so a reader gets a whole set.
 */
#include "platform/NetTimeouts.h"

#include <QMutex>

namespace {

QMutex g_mutex;
NetTimeouts g_defaults;

} // namespace

NetTimeouts NetTimeouts::defaults()
{
    QMutexLocker lock(&g_mutex);
    return g_defaults;
}

void NetTimeouts::setDefaults(const NetTimeouts& timeouts)
{
    QMutexLocker lock(&g_mutex);
    g_defaults = timeouts;
}
