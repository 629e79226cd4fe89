#pragma once

#include <QWidget>

class QGroupBox;
class QPushButton;
class QToolButton;
class QTreeWidget;
class HelpLink;

/// The page "Гр. действия": the list of group actions GDLV and its commands.
class GroupActionsPage final : public QWidget
{
    Q_OBJECT

public:
    explicit GroupActionsPage(QWidget* parent = nullptr);

    /// Refills GDLV from the database, selecting SelectedGDID again (or the first row).
    void RefreshGDLV();
    void GDLVChange();

    qint32 SelectedGDID = 0;

    QGroupBox* GDGB;
    QTreeWidget* GDLV;
    QPushButton* StartGDBtn;
    QPushButton* StopGDBtn;
    QToolButton* SpeedButton5; ///< new
    QToolButton* SpeedButton6; ///< edit
    QToolButton* SpeedButton7; ///< delete
    QToolButton* SpeedButton8; ///< copy
    HelpLink* Help;
};
