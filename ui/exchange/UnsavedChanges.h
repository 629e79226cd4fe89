#pragma once

class QDialog;

/// Closing an editing dialog any way but "Ok" (Esc, "Отменить", the close box) when something was
/// changed in it: "Сохранить изменения?" Yes saves as "Ok" does, No drops the changes, Cancel goes
/// back to the dialog.
class UnsavedChanges final
{
public:
    /// For the dialog's reject(): closes it, saves first or leaves it open as the answer says.
    static void reject(QDialog& dialog, bool changed);
};
