/*
 * Holds one base's rows of one of two tables in memory and writes changes through to the database.
 * The constructor loads the rows and builds an index from the folded name to positions in m_rows,
 * find reads through that index, and record updates both the database and the memory. recordAll
 * wraps record in a transaction and puts the memory back if it fails. record only appends rows or
 * changes them in place, which keeps the stored positions valid.
 */
#include "jobs/FileSnapshot.h"

#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlError>

namespace {

QString slashed(QString file)
{
    file.replace(u'\\', u'/');
    return file;
}

} // namespace

FileSnapshot::FileSnapshot(Table table, qint32 baseId)
    : m_table(table == Table::PeerHas ? QStringLiteral("file_shot") : QStringLiteral("file_shot2"))
    , m_baseId(baseId)
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT `ID`, `File`, `DT`, `Size`  FROM `") + m_table
        + QStringLiteral("` WHERE `Base_id`=") + QString::number(m_baseId));
    while (query.next()) {
        const QString file = slashed(query.value(1).toString());
        // The size before the append is the position the new row is about to take.
        m_index[key(file)].append(m_rows.size());
        m_rows.append(Row { query.value(0).toLongLong(),
            InjFileEntry { file, DbValue::toDateTimeOrZero(query.value(2)), query.value(3).toLongLong() } });
    }
}

QString FileSnapshot::key(const QString& file)
{
    // What the statements compare: LCase of the name, and a peer on Windows writes "sub\a.txt" for our
    // "sub/a.txt".
    return slashed(file).toLower();
}

QList<InjFileEntry> FileSnapshot::find(const QString& file) const
{
    QList<InjFileEntry> result;
    for (const qsizetype at : m_index.value(key(file)))
        result.append(m_rows[at].entry);
    return result;
}

void FileSnapshot::record(const InjFileEntry& entry)
{
    const InjFileEntry value { slashed(entry.file), entry.dt, entry.size };
    const QString dt = DbValue::dateTime(value.dt);
    // operator[] makes an empty list for a new name, so the insert below can append through this
    // reference.
    QList<qsizetype>& same = m_index[key(value.file)];
    // Exactly one match is updated; none or several lead to an insert. A new name that comes twice
    // in one batch thus inserts once and then updates that row.
    if (same.size() == 1) {
        Row& row = m_rows[same.first()];
        Database::run(QStringLiteral("UPDATE `") + m_table
                + QStringLiteral("` SET `DT`=:DT, `Size`=:S WHERE `ID`=:ID;"),
            { { QStringLiteral("DT"), dt }, { QStringLiteral("S"), value.size },
                { QStringLiteral("ID"), row.id } });
        row.entry.dt = value.dt;
        row.entry.size = value.size;
        return;
    }
    const QSqlQuery query = Database::run(QStringLiteral("INSERT INTO `") + m_table
            + QStringLiteral("` (`Base_id`, `File`, `DT`, `Size`) VALUES (:ID, :F, :DT, :S);"),
        { { QStringLiteral("ID"), m_baseId }, { QStringLiteral("F"), value.file },
            { QStringLiteral("DT"), dt }, { QStringLiteral("S"), value.size } });
    same.append(m_rows.size());
    m_rows.append(Row { query.lastInsertId().toLongLong(), value });
}

void FileSnapshot::recordAll(const QList<InjFileEntry>& entries)
{
    if (entries.isEmpty())
        return;
    // One commit instead of one per row: thousands of rows in moments, and all of them or none.
    QSqlDatabase db = Database::connection();
    if (!db.transaction())
        throw Failure(db.lastError().text());
    // record changes the memory entry by entry, so both members are saved for the rollback; the
    // copies share their data until the first write.
    const QList<Row> rows = m_rows;
    const QHash<QString, QList<qsizetype>> index = m_index;
    try {
        for (const InjFileEntry& entry : entries)
            record(entry);
        if (!db.commit())
            throw Failure(db.lastError().text());
    } catch (...) {
        db.rollback();
        m_rows = rows;
        m_index = index;
        throw;
    }
}

QList<InjFileEntry> FileSnapshot::rows() const
{
    QList<InjFileEntry> result;
    result.reserve(m_rows.size());
    for (const Row& row : m_rows)
        result.append(row.entry);
    return result;
}
