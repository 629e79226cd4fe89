#pragma once

#include "groups/GroupAction.h"

#include <QDialog>
#include <QList>

class ExchangeWindows;
class JobHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimeEdit;
class QVBoxLayout;
class TItemDoForm;

/// "Настройка группового действия": a modal dialog created for one use, which writes nothing before
/// "Ok". "Ok" stores the group action with all its items in one transaction; when that fails the
/// database's text is shown and the dialog stays open with the user's values. Closing it otherwise
/// after a change asks whether to save.
class TGDForm final : public QDialog
{
    Q_OBJECT

public:
    /// host starts the jobs of a row's "Выполнить"; windows give the help window.
    TGDForm(JobHost* host, const ExchangeWindows& windows, QWidget* parent = nullptr);
    ~TGDForm() override;

    /// A new group action; true when it was stored.
    bool NewGroupAction();
    /// The stored group action with that id; true when the changes were stored. False without showing
    /// anything when no group action has that id. Throws Failure when it cannot be read.
    bool EditGroupAction(qint32 id);

    /// Fills the dialog as NewGroupAction does, without showing it.
    void loadNewGroupAction();
    /// Fills the dialog as EditGroupAction does, without showing it; false when the id is not there.
    bool loadGroupAction(qint32 id);

    /// 0 while a new group action is edited (until it is stored).
    qint32 GroupActionId() const { return m_id; }
    JobHost* jobHost() const { return m_host; }

    /// "Добавить" of the box "Условия" and of the box "Действия": a new row at the end.
    TItemDoForm* AddTimeBtnClick();
    TItemDoForm* BitBtn1Click();
    const QList<TItemDoForm*>& conditionRows() const { return m_conditionRows; }
    const QList<TItemDoForm*>& actionRows() const { return m_actionRows; }
    /// Removes the row once the current event is over (a row asks from inside its own button handler).
    void postRemoveRow(TItemDoForm* row);

    void AutoStartCBClick();
    void DayCBChange();
    /// The group action as the controls show it.
    GroupAction values() const;

    /// Stores and closes; on a failed save shows the error and stays open.
    void accept() override;
    /// Closes without storing, asking first when something was changed.
    void reject() override;
    /// Something differs from what the dialog showed when it was filled.
    bool changed() const;

private:
    struct Box
    {
        QScrollArea* scroll = nullptr;
        QVBoxLayout* rows = nullptr;
    };
    QWidget* buildBox(const QString& title, const char* buttonName, const char* scrollName,
        QPushButton** button, QLabel* caption, QSpinBox* spin, Box* box);
    TItemDoForm* addRow(bool action);
    void clearRows();
    void removeRow(TItemDoForm* row);
    void fixSize();
    void Image1Click();

    JobHost* m_host;
    const ExchangeWindows& m_windows;
    qint32 m_id = 0;
    /// What the dialog showed when it was filled.
    GroupAction m_shown;
    QList<TItemDoForm*> m_conditionRows;
    QList<TItemDoForm*> m_actionRows;
    Box m_conditions;
    Box m_actions;

    QLineEdit* m_nameEdit = nullptr;
    QCheckBox* m_autoStartCB = nullptr;
    QLabel* m_dayLabel = nullptr;
    QComboBox* m_dayCB = nullptr;
    QLabel* m_timeLabel = nullptr;
    QTimeEdit* m_timeDTP = nullptr;
    QLabel* m_intervalLabel = nullptr;
    QSpinBox* m_intervalSE = nullptr;
    QSpinBox* m_period1SE = nullptr;
    QSpinBox* m_period2SE = nullptr;
    QPushButton* m_addTimeBtn = nullptr;
    QPushButton* m_bitBtn1 = nullptr;
};
