#pragma once

#include <QGroupBox>

class QTextEdit;
class QToolButton;

/// The group box "История обмена" with the history view LogRE and its two buttons.
class HistoryBox final : public QGroupBox
{
    Q_OBJECT

public:
    explicit HistoryBox(QWidget* parent = nullptr);

    QTextEdit* LogRE;
    QToolButton* SaveLogBtn;
    QToolButton* ClearLogBtn;
};
