#include "jobs/AlertThrottle.h"

std::optional<int> AlertThrottle::failed(const QString& key, const QDateTime& now)
{
    Entry& entry = m_entries[key];
    // A clock set back must not hold every letter back until it catches up again.
    const bool due = !entry.lastLetter.isValid() || now < entry.lastLetter
        || entry.lastLetter.secsTo(now) >= kIntervalSeconds;
    if (!due) {
        ++entry.heldBack;
        return std::nullopt;
    }
    const int heldBack = entry.heldBack;
    entry = Entry { now, 0 };
    return heldBack;
}
