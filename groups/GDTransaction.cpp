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
    // Nothing may escape a destructor; a connection that is gone has rolled back by itself.
    try {
        QSqlQuery rollback(Database::connection());
        rollback.exec(QStringLiteral("ROLLBACK"));
    } catch (const Failure&) { }
}

void GDTransaction::commit()
{
    Database::run(QStringLiteral("COMMIT"));
    m_open = false;
}
