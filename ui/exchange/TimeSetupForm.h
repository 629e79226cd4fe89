#pragma once

#include "store/BaseSave.h"

#include <QFrame>
#include <QTime>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class TExchangeForm;

/// One schedule entry on page "Расписание" of the exchange dialog: when, what, how many attempts, and
/// for periodic entries a window of the day. Lives in the dialog's scroll box until deleted there.
class TTimeSetupForm final : public QFrame
{
    Q_OBJECT

public:
    /// A row with the values of a new entry; its time is the current time of day.
    TTimeSetupForm(TExchangeForm* form, QWidget* parent);

    /// Takes a stored entry (as read from `sync_times`).
    void load(const ScheduleRowValues& values);
    /// The entry as it is to be stored.
    ScheduleRowValues values() const;

    bool TimeBorder() const { return m_timeBorder; }
    QTime TimeBorderFrom() const { return m_timeBorderFrom; }
    QTime TimeBorderTo() const { return m_timeBorderTo; }
    void setTimeWindow(bool on, QTime from, QTime to);

    /// Enables or disables "Выполнить" (an unsaved base has nothing a job could read).
    void setExecEnabled(bool enabled);

private:
    void applyVisibility();
    void applyEnabling();
    void deleteClicked();
    void execClicked();
    void timeBorderClicked();

    TExchangeForm* m_form;
    QComboBox* m_dayCB;
    QLabel* m_timeLabel;
    QTimeEdit* m_timeDTP;
    QLabel* m_intervalLabel;
    QSpinBox* m_intervalSB;
    QPushButton* m_timeBorderBtn;
    QRadioButton* m_dRecCB;
    QRadioButton* m_dSendCB;
    QRadioButton* m_dAutoCB;
    QCheckBox* m_writeIfReadCB;
    QSpinBox* m_tryCountSE;
    QPushButton* m_delTimeBtn;
    QPushButton* m_execBtn;
    bool m_timeBorder = false;
    QTime m_timeBorderFrom { 0, 0, 0 };
    QTime m_timeBorderTo { 23, 59, 59 };
};
