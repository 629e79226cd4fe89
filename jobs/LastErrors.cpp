/*
 * Keeps the latest error text by base id, by group id and for the archive job; loads and unloads
 * of one base share an entry.
 */
#include "jobs/LastErrors.h"

void LastErrors::note(const JobOutcome& outcome)
{
    if (!outcome.failed())
        return;
    switch (outcome.kind) {
    case JobOutcome::Kind::Load:
    case JobOutcome::Kind::Unload:
        m_bases.insert(outcome.id, outcome.lastError);
        break;
    case JobOutcome::Kind::Group:
        m_groups.insert(outcome.id, outcome.lastError);
        break;
    case JobOutcome::Kind::Archive:
        m_archive = outcome.lastError;
        break;
    }
}
