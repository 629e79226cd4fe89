#pragma once

#include <QString>
#include <QStringList>

/// Brings the tables of the settings database to the current layout, on Database's connection. No
/// version is recorded: the presence of each column and table is the version, so a run that stopped
/// at an error resumes at the first missing piece the next time.
class SchemaUpgrade final
{
public:
    /// Creates `bases` with the columns the shipped file had, when the table is missing.
    static void createBases();
    /// Every step in order. Throws Failure with the engine's text at the first statement that fails;
    /// what was done before it stays done.
    static void run();

    /// Column names of a table in their order; empty when the table is missing.
    static QStringList columns(const QString& table);
};
