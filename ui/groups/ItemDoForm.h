#pragma once

#include "groups/GroupActionItem.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TGDForm;

/// One condition or action in the group-action editor: its base, its exchange kind and, for load then
/// unload, whether to unload only after a load. Keeps the item's `LastDo`, so editing a group action
/// never resets the progress marks of its items. Lives in one of the editor's scroll boxes.
class TItemDoForm final : public QFrame
{
    Q_OBJECT

public:
    /// A new row: the first base selected, "Загр.->Выгр." checked, `LastDo` the zero date-time.
    TItemDoForm(TGDForm* form, QWidget* parent);

    /// Fills the base list from the base table, by name; selects the first entry.
    void FillBases();
    /// Takes a stored item; the first base stays selected when the item's base is not in the list.
    void load(const GroupActionItem& item);
    /// The item as it is to be stored (for the selected base).
    GroupActionItem item() const;
    /// A base is selected (there is none when the base table is empty).
    bool hasBase() const;

    /// WriteIfReadCB is usable exactly with "Загр.->Выгр." (it keeps its state while disabled).
    void DRecCBClick();
    /// Starts the row's exchange at once, outside the group action; nothing is stored.
    void ExecBtnClick();
    /// Asks, then has the editor remove the row once this click is over.
    void DelTimeBtnClick();

private:
    TGDForm* m_form;
    QLabel* m_statusLabel;
    QComboBox* m_ibCB;
    QRadioButton* m_dRecCB;
    QRadioButton* m_dSendCB;
    QRadioButton* m_dAutoCB;
    QCheckBox* m_writeIfReadCB;
    QPushButton* m_execBtn;
    QPushButton* m_delTimeBtn;
    QDateTime m_lastDo;
};
