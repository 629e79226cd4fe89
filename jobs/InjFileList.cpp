/*
 * Converts between snapshot entries and the bytes of the list file. compose() and parse() mirror
 * each other through the same code page and date form, swapping the path separators on the way.
 * Parsing is all or nothing: one bad line throws and the entries already read are lost.
 */
#include "jobs/InjFileList.h"

#include "platform/CodePage.h"
#include "platform/Failure.h"

#include <QLocale>
#include <QStringList>

namespace {

const QString kForm = QStringLiteral("dd.MM.yyyy H:mm:ss");
const QString kDateOnly = QStringLiteral("dd.MM.yyyy");

} // namespace

QByteArray InjFileList::compose(const QList<InjFileEntry>& entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const InjFileEntry& entry : entries) {
        QString file = entry.file;
        file.replace(u'/', u'\\');
        lines.append(file + u';' + dateTimeText(entry.dt) + u';' + QString::number(entry.size));
    }
    return CodePage::encode(lines.join(QStringLiteral("\r\n")));
}

QList<InjFileEntry> InjFileList::parse(const QByteArray& text, const QString& archivePath)
{
    QList<InjFileEntry> result;
    QString all = CodePage::decode(text);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(u'\r', u'\n');
    const QStringList lines = all.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        // Searching from the right keeps a ";" in the name: "a;b.txt;21.12.2026 9:05:00;120"
        // splits at positions 26 and 7, leaving "a;b.txt".
        const qsizetype sizeAt = line.lastIndexOf(u';');
        const qsizetype dateAt = sizeAt > 0 ? line.lastIndexOf(u';', sizeAt - 1) : -1;
        InjFileEntry entry;
        bool sizeRead = false;
        if (dateAt > 0) {
            entry.file = line.left(dateAt);
            entry.file.replace(u'\\', u'/');
            entry.dt = readDateTime(line.mid(dateAt + 1, sizeAt - dateAt - 1).trimmed());
            entry.size = line.mid(sizeAt + 1).trimmed().toLongLong(&sizeRead);
        }
        // A line with too few fields or an empty name skips the block above, so its date is still
        // invalid and it is refused here as well.
        if (!entry.dt.isValid() || !sizeRead || entry.size < 0) {
            throw Failure(QStringLiteral("Ошибка! Не удается прочитать строку ") + QString::number(i + 1)
                + QStringLiteral(" файла InjFileList.txt архива \"") + archivePath + QStringLiteral("\": \"")
                + line + QStringLiteral("\" (ожидается: файл;ДД.ММ.ГГГГ Ч:ММ:СС;размер)."));
        }
        result.append(entry);
    }
    return result;
}

QString InjFileList::dateTimeText(const QDateTime& value)
{
    return QLocale::c().toString(value, kForm);
}

QDateTime InjFileList::readDateTime(const QString& text)
{
    const QLocale c = QLocale::c();
    QDateTime value = c.toDateTime(text, kForm);
    if (!value.isValid()) {
        const QDate date = c.toDate(text, kDateOnly);
        if (date.isValid())
            value = QDateTime(date, QTime(0, 0));
    }
    return value;
}
