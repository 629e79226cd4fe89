#pragma once

#include <QMutex>
#include <QWaitCondition>

/// Tells whoever started a job when the job has passed its check-and-add step (registered in its
/// running list, or refused as a duplicate), so a composite job polls the list only from then on.
class JobStart final
{
public:
    void markChecked();
    bool isChecked() const;
    /// Waits until markChecked(), at most timeoutMs of real time; true when it happened.
    bool waitChecked(int timeoutMs) const;

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    bool m_checked = false;
};
