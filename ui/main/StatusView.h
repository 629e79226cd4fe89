#pragma once

#include <array>

class QLabel;
class QTreeWidget;
class RunningLists;

/// What the 500 ms status timer shows: the state column of both lists, the three panels of the status
/// bar (load, unload, load-then-unload) and the archive status line.
class StatusView final
{
public:
    StatusView(QTreeWidget* bases, QTreeWidget* groups, std::array<QLabel*, 3> panels, QLabel* arcStatus);

    /// StatusTimerTimer. Only the first entry of each list is shown.
    void refresh(const RunningLists& lists) const;

private:
    QTreeWidget* m_bases;
    QTreeWidget* m_groups;
    std::array<QLabel*, 3> m_panels;
    QLabel* m_arcStatus;
};
