#pragma once

#include <QString>

class ClickableLabel;
class QHBoxLayout;
class QPushButton;
class QWidget;

/// The bottom row of the editing dialogs: "Ok" and "Отменить" on the left, the help icon and the
/// "Помощь" link on the right. The widgets belong to the dialog; the caller adds the layout.
class DialogButtonRow final
{
public:
    DialogButtonRow(QWidget* dialog, const QString& helpLinkName);

    QPushButton* ok() const { return m_ok; }
    QPushButton* cancel() const { return m_cancel; }
    ClickableLabel* helpImage() const { return m_helpImage; }
    ClickableLabel* helpLink() const { return m_helpLink; }
    QHBoxLayout* layout() const { return m_layout; }

private:
    QPushButton* m_ok;
    QPushButton* m_cancel;
    ClickableLabel* m_helpImage;
    ClickableLabel* m_helpLink;
    QHBoxLayout* m_layout;
};
