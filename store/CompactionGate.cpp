/*
 * Coordinates two threads through a phase, a read-finished flag and one condition variable.
 * Changes are made under the mutex and then announced, and each waiter rechecks its own condition
 * on waking.
 */
#include "store/CompactionGate.h"

void CompactionGate::open()
{
    {
        const std::lock_guard lock(m_mutex);
        m_phase = Phase::Open;
    }
    m_changed.notify_all();
}

void CompactionGate::shut()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Pending)
            m_phase = Phase::Shut;
    }
    m_changed.notify_all();
}

void CompactionGate::help(sqlite3* handle)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_readDone || !m_help)
            return;
    }
    // Runs with the mutex released, so that readDone() need not wait for this work to end.
    m_help(handle);
}

void CompactionGate::waitForReader()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_readDone; });
}

bool CompactionGate::waitUntilOpen()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_readDone || m_phase != Phase::Pending; });
    return !m_readDone && m_phase == Phase::Open;
}

void CompactionGate::readDone()
{
    {
        const std::lock_guard lock(m_mutex);
        m_readDone = true;
    }
    m_changed.notify_all();
}
