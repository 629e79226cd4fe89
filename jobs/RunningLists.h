#pragma once

#include "jobs/RunList.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

/// A code a load fetched for a base and no unload has consumed yet.
struct TDBItem
{
    qint32 baseId = 0;
    QString code;
};

/// An entry of GDThreadList: a running group action and its executor, to deliver a stop request to.
struct TIDPointer
{
    qint32 id = 0;
    QPointer<QThread> executor;
};

/// The process-wide running lists. Touched only on the main thread; jobs reach them through JobHost.
class RunningLists final
{
public:
    /// Adds the id unless it is there already; false when it was (a duplicate start).
    bool tryAdd(RunList list, qint32 id);
    /// Removes every occurrence of the id.
    void remove(RunList list, qint32 id);
    bool contains(RunList list, qint32 id) const;
    const QList<qint32>& ids(RunList list) const;

    void clearReceivedCodes(qint32 baseId);
    void recordReceivedCode(qint32 baseId, const QString& code);
    /// Finds the first entry of the base with this code (letter case ignored) and removes it.
    bool takeReceivedCode(qint32 baseId, const QString& code);
    const QList<TDBItem>& receivedCodes() const { return m_dbItemList; }

    bool arcRunning = false;

    /// GDList and GDThreadList in one step: adds the id and its executor unless the id is running.
    bool tryAddGroupAction(qint32 id, QThread* executor);
    /// Takes every occurrence of the id out of both lists.
    void removeGroupAction(qint32 id);
    /// The stop request: takes the id out of both lists and asks each of its executors to stop.
    void stopGroupAction(qint32 id);
    const QList<TIDPointer>& groupActionThreads() const { return m_gdThreadList; }

private:
    QList<qint32>& at(RunList list);
    template<class Self> static auto& pick(Self& self, RunList list);

    QList<qint32> m_recList;
    QList<qint32> m_sendList;
    QList<qint32> m_autoList;
    QList<qint32> m_gdList;
    QList<TDBItem> m_dbItemList;
    QList<TIDPointer> m_gdThreadList;
};
