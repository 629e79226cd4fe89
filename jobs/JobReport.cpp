#include "jobs/JobReport.h"

namespace {

// A job that floods its history (a 1C log shown whole, say) must not grow a letter without end.
constexpr qsizetype kMaxLines = 500;

} // namespace

void JobReport::add(const QString& line, bool isError)
{
    if (isError)
        m_lastError = line;
    if (m_lines.size() >= kMaxLines) {
        // The first lines tell what the job set out to do, the last ones how it ended.
        if (m_cut) {
            m_lines.removeAt(kMaxLines / 2 + 1);
        } else {
            m_lines[kMaxLines / 2] = QStringLiteral("...");
            m_cut = true;
        }
    }
    m_lines.append(isError ? QStringLiteral("!!!") + line : line);
}

JobOutcome JobReport::outcome(JobOutcome::Kind kind, qint32 id, const QString& name) const
{
    JobOutcome outcome;
    outcome.kind = kind;
    outcome.id = id;
    outcome.name = name;
    outcome.lines = m_lines;
    outcome.lastError = m_lastError;
    return outcome;
}
