#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QTimeEdit;
class TTimeSetupForm;

/// The time-window dialog of a periodic schedule entry. One window, created at start and reused for
/// every row.
class TTimeBorderForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TTimeBorderForm(QWidget* parent = nullptr);

    /// Edits the row's window; true and the row changed only when the user pressed OK.
    bool EditTimeBorder(TTimeSetupForm* row);

private:
    void applyEnabling();

    QCheckBox* m_timeBorderCB;
    QLabel* m_fromLabel;
    QTimeEdit* m_fromDTP;
    QLabel* m_toLabel;
    QTimeEdit* m_toDTP;
};
