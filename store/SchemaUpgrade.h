#pragma once

#include <QString>
#include <QStringList>

/// Brings the tables of the settings database to the current layout, on Database's connection. No
/// version is recorded: the presence of each column and table is the version, so a run that stopped
/// at an error resumes at the first missing piece the next time. Each step runs in one transaction:
/// after an error or a power cut a step is wholly there or not at all.
class SchemaUpgrade final
{
public:
    /// Creates `bases` with the columns the shipped file had, when the table is missing.
    static void createBases();
    /// Every step in order. Throws Failure with the engine's text at the first statement that fails;
    /// the steps before that one stay done, the failing step is rolled back.
    static void run();

    /// Column names of a table in their order; empty when the table is missing.
    static QStringList columns(const QString& table);
};
