/*
 * Loads all records of a base into memory and writes them back as a whole. There is no partial
 * update, so a change means reading, editing and saving the complete list.
 */
#include "tools/onec-sim/RecordStore.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

SimRecords RecordStore::read(const QString& baseFolder)
{
    QFile file(QDir(baseFolder).filePath(fileName()));
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Не удается прочитать данные ИБ: ") + file.errorString());
    SimRecords records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        SimRecord record;
        // The empty piece after the last line break fails in fromLine(), as malformed lines do,
        // and so does not reach the list.
        if (!line.startsWith('#') && SimRecord::fromLine(line, record))
            records.append(record);
    }
    return records;
}

void RecordStore::write(const QString& baseFolder, const SimRecords& records)
{
    QSaveFile file(QDir(baseFolder).filePath(fileName()));
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("Не удается записать данные ИБ: ") + file.errorString());
    for (const SimRecord& record : records)
        file.write(record.toLine() + '\n');
    // QSaveFile remembers errors of the writes above, so this one test covers them too, and the
    // old file is replaced only here.
    if (!file.commit())
        throw Failure(QStringLiteral("Не удается записать данные ИБ: ") + file.errorString());
}
