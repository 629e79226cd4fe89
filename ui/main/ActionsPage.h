#pragma once

#include "store/Database.h"
#include "ui/main/BaseListItem.h"

#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QGroupBox;
class QPushButton;
class QToolButton;
class QTreeWidget;
class HelpLink;

/// The page "Действия": the list of bases RBDLV and the actions on the selected base and on all bases.
class ActionsPage final : public QWidget
{
    Q_OBJECT

public:
    explicit ActionsPage(QWidget* parent = nullptr);

    /// The rows of RBDLV as read, in the list's order, not yet shown.
    struct BaseRows
    {
        std::vector<std::unique_ptr<BaseListItem>> items;
        /// What ended the read early; the rows read before it are kept.
        std::exception_ptr failure;
    };

    /// Rebuilds RBDLV from the database, selecting SelectedBaseID again (or the first row).
    void FillBaseList();
    /// Reads the rows of RBDLV on the calling thread's connection.
    static BaseRows readBaseList();
    /// Shows rows that readBaseList() read at `stamp` in place of the list's rows, as FillBaseList()
    /// does, and throws what ended their read.
    void showBaseList(BaseRows rows, const Database::ChangeStamp& stamp);
    /// FillBaseList() unless nothing in the database has changed since the list was filled.
    void FillBaseListIfChanged();
    void RBDLVChange();
    /// The base id of the selected row; 0 without one.
    qint32 selectedId() const;
    QString selectedName() const;

    /// Asks, then deletes the selected base; true when it was deleted.
    bool deleteSelected();
    /// Copies the selected base with its schedule; true when a copy was made.
    bool copySelected();

    qint32 SelectedBaseID = 0;

    QGroupBox* IBDGB;
    QTreeWidget* RBDLV;
    QToolButton* SpeedButton1; ///< new
    QToolButton* SpeedButton2; ///< edit
    QToolButton* SpeedButton3; ///< delete
    QToolButton* CopyDBBtn;
    QPushButton* RecCurBtn;
    QPushButton* SendCurBtn;
    QPushButton* RecSendBtn;
    QPushButton* RecAllBtn;
    QPushButton* SendAllBtn;
    QPushButton* RecSendAllBtn;
    HelpLink* Help;

    /// Columns of RBDLV.
    enum Column
    {
        StateColumn,
        NameColumn,
        LastLoadColumn,
        LastUnloadColumn,
        PathColumn,
    };

private:
    /// The database as the last complete fill read it.
    std::optional<Database::ChangeStamp> m_filledAt;
};
