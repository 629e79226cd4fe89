#include "ui/exchange/DialogKeys.h"

#include <QDialog>
#include <QPushButton>
#include <QShortcut>

void DialogKeys::install(QDialog* dialog)
{
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    cancel->setContext(Qt::WindowShortcut);
    QObject::connect(cancel, &QShortcut::activated, dialog, &QDialog::reject);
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
