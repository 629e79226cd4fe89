/*
 * Keeps track of which bases and group actions are running and which codes were loaded but not yet
 * unloaded, in plain lists without locks. One selector maps a RunList value to its list, so
 * adding, testing and removing ids share the same code. Group actions also have a list of
 * executors; the group functions change it together with the id list, which a bare tryAdd or
 * remove on GD would not do.
 */
#include "jobs/RunningLists.h"

// Self is deduced as const or non-const, so one switch serves both at() and ids().
template<class Self> auto& RunningLists::pick(Self& self, RunList list)
{
    switch (list) {
    case RunList::Rec:
        return self.m_recList;
    case RunList::Send:
        return self.m_sendList;
    case RunList::Auto:
        return self.m_autoList;
    case RunList::GD:
        break;
    }
    return self.m_gdList;
}

QList<qint32>& RunningLists::at(RunList list)
{
    return pick(*this, list);
}

const QList<qint32>& RunningLists::ids(RunList list) const
{
    return pick(*this, list);
}

bool RunningLists::tryAdd(RunList list, qint32 id)
{
    QList<qint32>& ids = at(list);
    if (ids.contains(id))
        return false;
    ids.append(id);
    return true;
}

void RunningLists::remove(RunList list, qint32 id)
{
    at(list).removeAll(id);
}

bool RunningLists::contains(RunList list, qint32 id) const
{
    return ids(list).contains(id);
}

void RunningLists::clearReceivedCodes(qint32 baseId)
{
    m_dbItemList.removeIf([baseId](const TDBItem& item) { return item.baseId == baseId; });
}

void RunningLists::recordReceivedCode(qint32 baseId, const QString& code)
{
    m_dbItemList.append(TDBItem { baseId, code });
}

bool RunningLists::takeReceivedCode(qint32 baseId, const QString& code)
{
    // Stops at the first match, so a code recorded twice can be taken twice.
    for (qsizetype i = 0; i < m_dbItemList.size(); ++i) {
        const TDBItem& item = m_dbItemList.at(i);
        if (item.baseId == baseId && item.code.compare(code, Qt::CaseInsensitive) == 0) {
            m_dbItemList.removeAt(i);
            return true;
        }
    }
    return false;
}

bool RunningLists::tryAddGroupAction(qint32 id, QThread* executor)
{
    if (!tryAdd(RunList::GD, id))
        return false;
    m_gdThreadList.append(TIDPointer { id, executor });
    return true;
}

void RunningLists::removeGroupAction(qint32 id)
{
    remove(RunList::GD, id);
    m_gdThreadList.removeIf([id](const TIDPointer& entry) { return entry.id == id; });
}

void RunningLists::stopGroupAction(qint32 id)
{
    remove(RunList::GD, id);
    for (const TIDPointer& entry : std::as_const(m_gdThreadList)) {
        // The QPointer turns null once its thread object is deleted, so an entry can outlive its
        // executor.
        if (entry.id == id && entry.executor)
            entry.executor->requestInterruption();
    }
    m_gdThreadList.removeIf([id](const TIDPointer& entry) { return entry.id == id; });
}
