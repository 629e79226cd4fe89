#pragma once

#include "ui/main/HistoryView.h"

#include <QGroupBox>

class HistoryLines;
class QToolButton;

/// The group box "История обмена" with the history view LogRE and its two buttons.
class HistoryBox final : public QGroupBox
{
    Q_OBJECT

public:
    HistoryBox(HistoryLines& lines, QWidget* parent = nullptr);

    HistoryView* LogRE;
    QToolButton* SaveLogBtn;
    QToolButton* ClearLogBtn;
};
