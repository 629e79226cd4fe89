/*
 * Builds the button row for a dialog and wires it up. The widgets are children of the dialog, so
 * they live as long as it does, while the returned layout has no parent until the caller adds it
 * to another one.
 */
#include "ui/exchange/DialogButtonRow.h"

#include "ui/exchange/ClickableLabel.h"
#include "ui/exchange/QuestionIcon.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* DialogButtonRow::build(
    QDialog* dialog, const QString& helpLinkName, const std::function<void()>& help)
{
    auto* ok = new QPushButton(QStringLiteral("Ok"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Отменить"), dialog);
    auto* helpImage = new ClickableLabel(dialog);
    auto* helpLink = new ClickableLabel(dialog);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setToolTip(QStringLiteral("Ctrl+Enter"));
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setToolTip(QStringLiteral("Esc"));
    helpImage->setObjectName(QStringLiteral("Image1"));
    // The ratio is read once here, so the icon is drawn for the screen the dialog is built on.
    helpImage->setPixmap(QuestionIcon::pixmap(16, dialog->devicePixelRatioF()));
    helpLink->setObjectName(helpLinkName);
    helpLink->setText(QStringLiteral("Помощь"));
    helpLink->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    auto* layout = new QHBoxLayout;
    layout->addWidget(ok);
    layout->addWidget(cancel);
    layout->addStretch();
    layout->addWidget(helpImage);
    layout->addWidget(helpLink);

    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog as context ends these connections with it; what help captures must live at least
    // that long.
    QObject::connect(helpImage, &ClickableLabel::clicked, dialog, help);
    QObject::connect(helpLink, &ClickableLabel::clicked, dialog, help);
    return layout;
}
