#pragma once

#include <QtGlobal>

/// The processes this program has started and is waiting for (its 1C runs, Wine's launchers, the
/// service commands), so that whatever ends the users of a base spares them and what they started.
class OwnProcesses final
{
public:
    /// Lists a started process for as long as the object lives.
    class Registration final
    {
    public:
        explicit Registration(qint64 pid);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        qint64 m_pid;
    };

    static bool contains(qint64 pid);
};
