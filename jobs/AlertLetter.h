#pragma once

#include "jobs/JobOutcome.h"

/// The words of an alert letter about a job that ended with an error.
class AlertLetter final
{
public:
    /// "Меридекс: ошибка обмена " and the name of the base (group action, archive job).
    static QString subject(const JobOutcome& outcome);
    /// The job's lines, one a line, error lines marked "!!!"; then how many failures of the same base
    /// went without a letter since the previous one, when there were any.
    static QString body(const JobOutcome& outcome, int heldBack);

    static QString testSubject();
    static QString testBody();
};
