#pragma once

#include <QString>

class LastErrors;
class RunningLists;

/// The answer to /STATUS: one line per base in name order with the fields name, last load, last
/// unload ("dd.MM.yyyy H:mm:ss", empty when never), state and the last error line since the start,
/// separated by tabs; then one line per running group action (state "групповое действие") and
/// archive job (state "архивация", named by the archived base's path).
class StatusReport final
{
public:
    /// The running instance's view; on the thread of the lists. Throws Failure when the database
    /// cannot be read.
    static QString running(const RunningLists& lists, const LastErrors& errors, const QString& arcBasePath);
    /// From the database alone, for a start that finds no running instance: every base "не запущен".
    static QString stopped();

    /// One line of the answer: the fields joined by tabs, with no tab or line break inside a field.
    static QString line(QStringList fields);
};
