#pragma once

#include "tools/onec-sim/SimCommandLine.h"

#include <QFile>
#include <QString>

/// A user working in the base (USER): holds the base's files open and keeps SYSLOG/links.tmp and
/// 1Cv7.LCK while it runs, and honours the stop file MeridexStop as the adapted configuration does:
/// no start while it exists, a look for it every poll interval, the end a close interval after seeing
/// it. A stubborn user (knob Stubborn) ignores it. SIGTERM or SIGINT end the session cleanly.
class UserSession final
{
public:
    explicit UserSession(const SimCommandLine& line);

    int exec();

private:
    bool enter();
    void leave();
    /// Rewrites links.tmp under a lock: our own line added or removed, lines of ended processes dropped.
    bool updateLinks(bool add);

    SimCommandLine m_line;
    QFile m_marker;
    QFile m_lock;
};
