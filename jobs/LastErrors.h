#pragma once

#include "jobs/JobOutcome.h"

#include <QHash>

/// The last error line of each base, each group action and of the archive job since the program
/// started; a later job that passes leaves it as it is.
class LastErrors final
{
public:
    void note(const JobOutcome& outcome);
    QString base(qint32 id) const { return m_bases.value(id); }
    QString group(qint32 id) const { return m_groups.value(id); }
    QString archive() const { return m_archive; }

private:
    QHash<qint32, QString> m_bases;
    QHash<qint32, QString> m_groups;
    QString m_archive;
};
