/*
 * A one-way latch: nothing clears the flag, so a wait begun after the release returns at once.
 */
#include "jobs/JobStart.h"

#include <QDeadlineTimer>

void JobStart::markChecked()
{
    QMutexLocker lock(&m_mutex);
    m_checked = true;
    m_changed.wakeAll();
}

bool JobStart::isChecked() const
{
    QMutexLocker lock(&m_mutex);
    return m_checked;
}

bool JobStart::waitChecked(int timeoutMs) const
{
    QMutexLocker lock(&m_mutex);
    // One deadline spans the loop, so spurious wakeups cannot prolong the wait.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_checked) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    return m_checked;
}
