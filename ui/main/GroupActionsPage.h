#pragma once

#include <QWidget>

class ExchangeWindows;
class JobHost;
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

    /// What the commands need: the job host that starts and stops the executors, and the windows that
    /// give the editor its help. Both outlive the page.
    void setUp(JobHost* host, const ExchangeWindows* windows);
    /// The id of the selected row, 0 when none is selected.
    qint32 selectedId() const;
    /// New, edit (also a double click), delete, copy, start and stop; those that need a selection do
    /// nothing without one.
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void StartGDBtnClick();
    void StopGDBtnClick();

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

private:
    JobHost* m_host = nullptr;
    const ExchangeWindows* m_windows = nullptr;
};
