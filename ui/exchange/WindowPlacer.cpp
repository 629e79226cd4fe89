/*
 * Reads a window's position, size and maximised flag into a plain record, writes such a record
 * back, and centres one window over another. The functions share no state; it is for the caller to
 * ask isNormal() before keeping a placement.
 */
#include "ui/exchange/WindowPlacer.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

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
    // An empty size skips both calls, so such a record changes just the maximised state.
    if (placement.width > 0 && placement.height > 0) {
        window->move(placement.left, placement.top);
        window->resize(placement.width, placement.height);
    }
    if (placement.maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    else
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
}

void WindowPlacer::centreOver(QWidget* window, const QWidget* over)
{
    const QWidget* parent = over->window();
    QRect placed(QPoint(), window->frameGeometry().size());
    placed.moveCenter(parent->frameGeometry().center());
    if (const QScreen* screen = parent->screen()) {
        const QRect room = screen->availableGeometry();
        // Left and top are clamped last, so they win when the window is too big: 1200 wide on a
        // screen spanning 0 to 999, left becomes -200, then 0.
        placed.moveRight(std::min(placed.right(), room.right()));
        placed.moveBottom(std::min(placed.bottom(), room.bottom()));
        placed.moveLeft(std::max(placed.left(), room.left()));
        placed.moveTop(std::max(placed.top(), room.top()));
    }
    window->move(placed.topLeft());
}
