#pragma once

#include <QString>

#include <functional>

class QDialog;
class QHBoxLayout;

/// The bottom row of the editing dialogs: "Ok" and "Отменить" on the left, the help icon and the
/// "Помощь" link on the right.
class DialogButtonRow final
{
public:
    /// The row's widgets belong to the dialog, "Ok" accepts it, "Отменить" rejects it and both help
    /// widgets call help; the caller adds the layout.
    static QHBoxLayout* build(
        QDialog* dialog, const QString& helpLinkName, const std::function<void()>& help);
};
