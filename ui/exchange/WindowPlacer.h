#pragma once

#include "store/AppSettings.h"

class QWidget;

/// Placement of a reusable window as the settings file keeps it (left, top, width, height, state).
class WindowPlacer final
{
public:
    /// The window's current position and size, and whether it is maximised.
    static WindowPlacement placement(const QWidget* window);
    /// Neither minimised nor maximised: only then are position and size worth keeping.
    static bool isNormal(const QWidget* window);
    /// Moves and sizes the window, then maximises it when the placement says so.
    static void apply(QWidget* window, const WindowPlacement& placement);
    /// Moves the window, keeping its size, so that it stands centred over `over`'s window and inside
    /// that window's screen.
    static void centreOver(QWidget* window, const QWidget* over);
};
