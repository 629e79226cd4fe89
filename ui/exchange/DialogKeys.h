#pragma once

class QDialog;
class QWidget;

/// Esc cancels and Ctrl+Enter confirms a dialog whichever of its controls has the focus (an open list
/// or picker takes Esc first and closes); a plain Enter confirms nothing, so it can be typed into
/// fields safely.
class DialogKeys final
{
public:
    static void install(QDialog* dialog);
    /// Keeps a plain Enter from pressing the buttons below widget (for controls added later).
    static void disarmEnter(QWidget* widget);
};
