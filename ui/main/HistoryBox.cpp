#include "ui/main/HistoryBox.h"

#include "ui/main/HistoryView.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

HistoryBox::HistoryBox(HistoryLines& lines, QWidget* parent)
    : QGroupBox(QStringLiteral("История обмена"), parent)
{
    setObjectName(QStringLiteral("HistoryGB"));
    auto* row = new QHBoxLayout(this);
    LogRE = new HistoryView(lines, this);
    LogRE->setObjectName(QStringLiteral("LogRE"));
    LogRE->setMinimumHeight(60);
    row->addWidget(LogRE, 1);
    auto* buttons = new QVBoxLayout;
    SaveLogBtn = new QToolButton(this);
    SaveLogBtn->setObjectName(QStringLiteral("SaveLogBtn"));
    SaveLogBtn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SaveLogBtn->setAutoRaise(true);
    SaveLogBtn->setToolTip(QStringLiteral("Сохранить историю обмена в файл"));
    ClearLogBtn = new QToolButton(this);
    ClearLogBtn->setObjectName(QStringLiteral("ClearLogBtn"));
    ClearLogBtn->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    ClearLogBtn->setAutoRaise(true);
    ClearLogBtn->setToolTip(QStringLiteral("Очистить историю обмена"));
    buttons->addWidget(SaveLogBtn);
    buttons->addWidget(ClearLogBtn);
    buttons->addStretch(1);
    row->addLayout(buttons);
}
