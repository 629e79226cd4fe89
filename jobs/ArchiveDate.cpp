/*
 * Takes an archive's date from the DOS time stamp of its first entry; a missing file, one under
 * four bytes or an archive without entries gives the zero date-time.
 */
#include "jobs/ArchiveDate.h"

#include "platform/Failure.h"
#include "store/DbValue.h"

#include <QFile>

// Interim reader of the first local header until the ZIP layer lands.
QDateTime ArchiveDate::of(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return DbValue::zeroDateTime();
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Не удается открыть архив \"%1\"").arg(path));
    const QByteArray head = file.read(30);
    if (head.size() < 4)
        return DbValue::zeroDateTime();
    if (!head.startsWith("PK\x03\x04")) {
        // This signature at the very start marks a ZIP file with no entries, so there is no date
        // to read.
        if (head.startsWith("PK\x05\x06"))
            return DbValue::zeroDateTime();
        throw Failure(QStringLiteral("Файл \"%1\" не является zip-архивом").arg(path));
    }
    // ZIP stores its numbers low byte first.
    const auto u16 = [&head](int at) { return quint16(quint8(head[at]) | (quint8(head[at + 1]) << 8)); };
    const quint16 time = u16(10);
    const quint16 date = u16(12);
    // Years count from 1980 and seconds in steps of two: the date 0x5A21 splits into 45, 1 and 1,
    // which is 1 January 2025.
    return QDateTime(QDate(1980 + (date >> 9), (date >> 5) & 15, date & 31),
        QTime(time >> 11, (time >> 5) & 63, (time & 31) * 2));
}
