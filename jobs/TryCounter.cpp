#include "jobs/TryCounter.h"

#include "store/Database.h"

#include <QString>

namespace {

void store(qint32 entryId, int value)
{
    Database::run(QStringLiteral("UPDATE `sync_times` SET `try_used`=:tu WHERE `ID`=:id;"),
        { { QStringLiteral("tu"), value }, { QStringLiteral("id"), entryId } });
}

} // namespace

void TryCounter::increase(qint32 entryId)
{
    if (entryId == -1)
        return;
    QSqlQuery query = Database::run(
        QStringLiteral("SELECT  `try_used` FROM `sync_times` WHERE `ID`=") + QString::number(entryId));
    int old = 0;
    if (query.next()) {
        const int value = query.value(0).toInt();
        if (!query.next())
            old = value;
    }
    // An open read would turn the write below into a refused upgrade once another job has written.
    query.finish();
    store(entryId, old + 1);
}

void TryCounter::reset(qint32 entryId)
{
    if (entryId != -1)
        store(entryId, 0);
}
