#pragma once

#include <QWidget>

#include <functional>

/// Acting on the modal windows a GUI test opens (dialogs, message boxes), from inside their own event loop.
class ModalWindows final
{
public:
    /// Runs action on the next modal window that is not `current` once it is shown. The action must close
    /// it. Gives up after a few seconds so a missing window fails, not hangs.
    static void onNext(std::function<void(QWidget*)> action, QWidget* current = nullptr);
    /// True when a modal window other than `current` came up within a short while (it is then closed).
    static bool appears(QWidget* current = nullptr);
    /// Drops actions still waiting, so a test that ends with one does not hand it to the next test.
    static void cancelPending();
};
