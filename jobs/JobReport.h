#pragma once

#include "jobs/JobOutcome.h"

/// Keeps the history lines of one job as it writes them, for its outcome.
class JobReport final
{
public:
    void add(const QString& line, bool isError);
    bool hasErrors() const { return !m_lastError.isEmpty(); }
    JobOutcome outcome(JobOutcome::Kind kind, qint32 id, const QString& name) const;

private:
    QStringList m_lines;
    QString m_lastError;
    bool m_cut = false;
};
