#pragma once

#include "ui/main/HistoryView.h"

#include <QGroupBox>

class HistoryLines;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

/// The group box "История обмена": the history view LogRE with a search row above it (the text, the
/// previous and next find, how many there are, and "только ошибки") and its buttons beside it.
class HistoryBox final : public QGroupBox
{
    Q_OBJECT

public:
    HistoryBox(HistoryLines& lines, QWidget* parent = nullptr);

    HistoryView* LogRE;
    QLineEdit* SearchEdit;
    QToolButton* FindPrevBtn;
    QToolButton* FindNextBtn;
    /// "3 из 17", "не найдено", or empty without a search.
    QLabel* FoundLabel;
    QCheckBox* ErrorsOnlyCB;
    QToolButton* SaveLogBtn;
    QToolButton* ClearLogBtn;
    /// "Открыть папку журналов".
    QToolButton* OpenLogsBtn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFinds();
};
