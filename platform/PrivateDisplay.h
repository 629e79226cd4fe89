#pragma once

#include <QProcessEnvironment>

/// The X display of the Windows programs run through Wine. 1C is a windowed program, and a service
/// has no display: then a private virtual X server (Xvfb, with an access cookie of its own) is
/// started on first use and shared by every Wine program of this process, because a Wine prefix
/// must keep one display for as long as its wineserver runs. The server ends by itself once its
/// last client has gone, so a 1C still running when Meridex ends keeps its display.
class PrivateDisplay final
{
public:
    /// Sets DISPLAY and XAUTHORITY: the session's own when DISPLAY is set, else the private server's.
    /// Thread-safe. Throws Failure when the private server cannot be started.
    static void apply(QProcessEnvironment& environment);
};
