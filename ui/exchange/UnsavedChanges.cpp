#include "ui/exchange/UnsavedChanges.h"

#include "platform/MessageFunnel.h"

#include <QDialog>

void UnsavedChanges::reject(QDialog& dialog, bool changed)
{
    if (!changed) {
        dialog.QDialog::reject();
        return;
    }
    switch (MessageFunnel::askWithCancel(QStringLiteral("Сохранить изменения?"))) {
    case MessageFunnel::Answer::Yes:
        dialog.accept();
        break;
    case MessageFunnel::Answer::No:
        dialog.QDialog::reject();
        break;
    case MessageFunnel::Answer::Cancel:
        break;
    }
}
