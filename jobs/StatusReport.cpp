/*
 * Builds the tab-separated status text from the base table and, for a running instance, from the
 * in-memory lists and last errors. Both entry points read the bases afresh through bases() and
 * pass every row through line(), so they share the field order and the cleaning of fields. Group
 * actions and archiving follow the bases, with blank dates that keep each line at five fields.
 */
#include "jobs/StatusReport.h"

#include "jobs/LastErrors.h"
#include "jobs/RunningLists.h"
#include "platform/RussianDate.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QList>
#include <QRegularExpression>

namespace {

struct BaseRow
{
    qint32 id = 0;
    QString name;
    QDateTime lastRead;
    QDateTime lastWrite;
};

QList<BaseRow> bases()
{
    QSqlQuery query = Database::run(
        QStringLiteral(
            "SELECT `ID`, `Name`, `LastDoRead`, `LastDoWrite` FROM `Bases` ORDER BY `Name` COLLATE ")
        + Database::NameCollation);
    QList<BaseRow> rows;
    while (query.next())
        rows.append({ query.value(0).toInt(), query.value(1).toString(), DbValue::toDateTime(query.value(2)),
            DbValue::toDateTime(query.value(3)) });
    return rows;
}

QString when(const QDateTime& moment)
{
    // The zero date-time stands for "never", so it is not formatted as a date.
    return moment == DbValue::zeroDateTime() ? QString() : RussianDate::dateTime(moment);
}

QString state(const RunningLists& lists, qint32 id)
{
    // The order matters when a base is in several lists: one in both Auto and Rec is reported as
    // load and unload, not as a load alone.
    if (lists.contains(RunList::Auto, id))
        return QStringLiteral("загрузка->выгрузка");
    if (lists.contains(RunList::Rec, id))
        return QStringLiteral("загрузка");
    if (lists.contains(RunList::Send, id))
        return QStringLiteral("выгрузка");
    return QStringLiteral("ожидание");
}

QString groupName(qint32 id)
{
    QSqlQuery query
        = Database::run(QStringLiteral("SELECT `name` FROM `gd` WHERE `id`=") + QString::number(id));
    // A running action with no row in the table still gets its line: id 7 is shown as #7.
    return query.next() ? query.value(0).toString() : QStringLiteral("#%1").arg(id);
}

} // namespace

QString StatusReport::line(QStringList fields)
{
    static const QRegularExpression breaks(QStringLiteral("[\\t\\r\\n]+"));
    // The list is a copy, so the caller's fields stay unchanged.
    for (QString& field : fields)
        field = field.replace(breaks, QStringLiteral(" ")).trimmed();
    return fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

QString StatusReport::running(const RunningLists& lists, const LastErrors& errors, const QString& arcBasePath)
{
    QString text;
    for (const BaseRow& row : bases())
        text += line(
            { row.name, when(row.lastRead), when(row.lastWrite), state(lists, row.id), errors.base(row.id) });
    for (const qint32 id : lists.ids(RunList::GD))
        text += line(
            { groupName(id), QString(), QString(), QStringLiteral("групповое действие"), errors.group(id) });
    if (lists.arcRunning)
        text += line({ arcBasePath, QString(), QString(), QStringLiteral("архивация"), errors.archive() });
    return text;
}

QString StatusReport::stopped()
{
    QString text;
    for (const BaseRow& row : bases())
        text += line(
            { row.name, when(row.lastRead), when(row.lastWrite), QStringLiteral("не запущен"), QString() });
    return text;
}
