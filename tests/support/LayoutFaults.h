#pragma once

#include <QString>
#include <QStringList>

class QWidget;

/// Faults of the visible part of a window that a user would see: a caption cut short, a control
/// squeezed below its minimum, a control outside its parent, two controls on top of each other, a
/// row cut at the right of a scroll box that never scrolls sideways.
class LayoutFaults final
{
public:
    static QStringList of(QWidget* window);
    /// Shows the window and lets it lay itself out.
    static void settle(QWidget* window);
    /// The build's screenshot folder (created), beside bin/.
    static QString screenshotFolder();
};
