#include "groups/GDTransaction.h"

#include "platform/Failure.h"
#include "store/Database.h"

#include <QSqlQuery>

GDTransaction::GDTransaction()
{
    // Taking the write lock first means no read of this transaction can go stale before its writes.
    Database::run(QStringLiteral("BEGIN IMMEDIATE"));
}

GDTransaction::~GDTransaction()
{
    if (!m_open)
        return;
    QSqlQuery rollback(Database::connection());
    rollback.exec(QStringLiteral("ROLLBACK"));
}

void GDTransaction::commit()
{
    Database::run(QStringLiteral("COMMIT"));
    m_open = false;
}
