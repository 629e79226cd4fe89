#include "jobs/FileSnapshot.h"

#include "store/Database.h"
#include "store/DbValue.h"

namespace {

QString slashed(QString file)
{
    file.replace(u'\\', u'/');
    return file;
}

InjFileEntry entryOf(const QSqlQuery& query, int first)
{
    return InjFileEntry { slashed(query.value(first).toString()),
        DbValue::toDateTimeOrZero(query.value(first + 1)), query.value(first + 2).toLongLong() };
}

} // namespace

FileSnapshot::FileSnapshot(Table table, qint32 baseId)
    : m_table(table == Table::PeerHas ? QStringLiteral("file_shot") : QStringLiteral("file_shot2"))
    , m_baseId(baseId)
{ }

QList<InjFileEntry> FileSnapshot::find(const QString& file) const
{
    // A peer on Windows writes "sub\a.txt": the same file as our "sub/a.txt".
    QSqlQuery query = Database::run(QStringLiteral("SELECT `File`, `DT`, `Size` FROM `") + m_table
            + QStringLiteral("` WHERE `Base_id`=:ID AND LCase(REPLACE(`File`, '\\', '/'))=LCase(:F);"),
        { { QStringLiteral("ID"), m_baseId }, { QStringLiteral("F"), slashed(file) } });
    QList<InjFileEntry> result;
    while (query.next())
        result.append(entryOf(query, 0));
    return result;
}

void FileSnapshot::record(const InjFileEntry& entry) const
{
    const QString file = slashed(entry.file);
    QSqlQuery query = Database::run(QStringLiteral("SELECT `ID` FROM `") + m_table
            + QStringLiteral("` WHERE `Base_id`=:ID AND LCase(REPLACE(`File`, '\\', '/'))=LCase(:F);"),
        { { QStringLiteral("ID"), m_baseId }, { QStringLiteral("F"), file } });
    QList<qint64> ids;
    while (query.next())
        ids.append(query.value(0).toLongLong());
    query.finish();
    const QString dt = DbValue::dateTime(entry.dt);
    if (ids.size() == 1) {
        Database::run(QStringLiteral("UPDATE `") + m_table
                + QStringLiteral("` SET `DT`=:DT, `Size`=:S WHERE `ID`=:ID;"),
            { { QStringLiteral("DT"), dt }, { QStringLiteral("S"), entry.size },
                { QStringLiteral("ID"), ids.first() } });
        return;
    }
    Database::run(QStringLiteral("INSERT INTO `") + m_table
            + QStringLiteral("` (`Base_id`, `File`, `DT`, `Size`) VALUES (:ID, :F, :DT, :S);"),
        { { QStringLiteral("ID"), m_baseId }, { QStringLiteral("F"), file }, { QStringLiteral("DT"), dt },
            { QStringLiteral("S"), entry.size } });
}

QList<InjFileEntry> FileSnapshot::rows() const
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT `File`, `DT`, `Size`  FROM `") + m_table
        + QStringLiteral("` WHERE `Base_id`=") + QString::number(m_baseId));
    QList<InjFileEntry> result;
    while (query.next())
        result.append(entryOf(query, 0));
    return result;
}
