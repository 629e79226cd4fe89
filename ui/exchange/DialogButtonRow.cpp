#include "ui/exchange/DialogButtonRow.h"

#include "ui/exchange/ClickableLabel.h"
#include "ui/exchange/QuestionIcon.h"

#include <QHBoxLayout>
#include <QPushButton>

DialogButtonRow::DialogButtonRow(QWidget* dialog, const QString& helpLinkName)
    : m_ok(new QPushButton(QStringLiteral("Ok"), dialog))
    , m_cancel(new QPushButton(QStringLiteral("Отменить"), dialog))
    , m_helpImage(new ClickableLabel(dialog))
    , m_helpLink(new ClickableLabel(dialog))
    , m_layout(new QHBoxLayout)
{
    m_ok->setObjectName(QStringLiteral("OkBtn"));
    m_ok->setToolTip(QStringLiteral("Ctrl+Enter"));
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    m_cancel->setToolTip(QStringLiteral("Esc"));
    m_helpImage->setObjectName(QStringLiteral("Image1"));
    m_helpImage->setPixmap(QuestionIcon::pixmap(16, dialog->devicePixelRatioF()));
    m_helpLink->setObjectName(helpLinkName);
    m_helpLink->setText(QStringLiteral("Помощь"));
    m_helpLink->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    m_layout->addWidget(m_ok);
    m_layout->addWidget(m_cancel);
    m_layout->addStretch();
    m_layout->addWidget(m_helpImage);
    m_layout->addWidget(m_helpLink);
}
