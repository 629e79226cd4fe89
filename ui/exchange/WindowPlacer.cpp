/*
 * Copies a window's position, size and maximised state into a WindowPlacement and applies such a
 * record again.
 */
#include "ui/exchange/WindowPlacer.h"

#include <QWidget>

WindowPlacement WindowPlacer::placement(const QWidget* window)
{
    WindowPlacement result;
    // pos() is where move() puts the frame, so a kept placement restores the window where it was.
    result.left = window->x();
    result.top = window->y();
    result.width = window->width();
    result.height = window->height();
    result.maximized = window->isMaximized();
    return result;
}

bool WindowPlacer::isNormal(const QWidget* window)
{
    return !window->isMaximized() && !window->isMinimized();
}

void WindowPlacer::apply(QWidget* window, const WindowPlacement& placement)
{
    // A placement without a positive size leaves the geometry alone. Geometry is set before
    // maximising so that un-maximising can return to it.
    if (placement.width > 0 && placement.height > 0) {
        window->move(placement.left, placement.top);
        window->resize(placement.width, placement.height);
    }
    // Only the maximised bit changes; other state bits, such as minimised, are kept.
    if (placement.maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    else
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
}
