#include "ui/exchange/DialogKeys.h"

#include <QDialog>
#include <QPushButton>
#include <QShortcut>

void DialogKeys::install(QDialog* dialog)
{
    // Esc is left to QDialog itself: a shortcut would fire before an open list or picker could take
    // the key and close, and so cancel the dialog with all its edits.
    for (const QKeyCombination keys : { Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter }) {
        auto* ok = new QShortcut(QKeySequence(keys), dialog);
        ok->setContext(Qt::WindowShortcut);
        QObject::connect(ok, &QShortcut::activated, dialog, &QDialog::accept);
    }
    disarmEnter(dialog);
}

void DialogKeys::disarmEnter(QWidget* widget)
{
    const QList<QPushButton*> buttons = widget->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}
