/*
 * Reads a group action from one `gd` row and its `gd_items` rows into a GroupAction, and writes it
 * back by insert, update or copy. Conditions and actions share `gd_items` and are told apart by
 * `ItemType`; within each kind the order of the ids is the order of the list, so rows must be
 * inserted in list order. The three writing functions open a GDTransaction first and commit last,
 * so an exception in between undoes all their statements. Insert and copy learn the new group's id
 * from newestId inside that same transaction.
 */
#include "groups/GDStore.h"

#include "groups/GDTransaction.h"
#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSet>
#include <QSqlQuery>

namespace {

// Doubles a backtick inside the name so that it cannot end the quoting early: a`b becomes `a``b`.
QString quoted(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + escaped + QLatin1Char('`');
}

// Text is trimmed and parsed, so " 15 " reads as 15, while "abc" gives the fallback instead of a
// silent 0.
int number(const QVariant& value, int fallback)
{
    bool ok = false;
    const int read
        = value.typeId() == QMetaType::QString ? value.toString().trimmed().toInt(&ok) : value.toInt(&ok);
    return ok ? read : fallback;
}

QVariant dateTimeOrNull(const QDateTime& value)
{
    // A null QVariant is bound as NULL, so an item loaded with an invalid `LastDo` is stored as
    // NULL again.
    return value.isValid() ? QVariant(DbValue::dateTime(value)) : QVariant();
}

QList<GroupActionItem> loadItems(qint32 id, bool actions)
{
    QSqlQuery query = Database::run(
        QStringLiteral("SELECT * FROM `gd_items` WHERE `ItemType`=:IT AND `gd_id`=:GID ORDER BY `id`;"),
        { { QStringLiteral("IT"), DbValue::yes(actions) }, { QStringLiteral("GID"), id } });
    QList<GroupActionItem> items;
    while (query.next()) {
        GroupActionItem item;
        item.baseId = number(query.value(QStringLiteral("base_id")), 0);
        const int type = number(query.value(QStringLiteral("Type")), 2);
        // Any stored type other than 0 or 1 is taken as 2; a row holding 5, for example, loads as
        // load then unload.
        item.type = (type == 0 || type == 1) ? type : 2;
        item.writeIfRead = DbValue::isYes(query.value(QStringLiteral("WriteIfRead")));
        const QVariant lastDo = query.value(QStringLiteral("LastDo"));
        // NULL stays an invalid date-time, apart from the zero date-time, because dateTimeOrNull
        // has to tell the two apart on the next save.
        item.lastDo = lastDo.isNull() ? QDateTime() : DbValue::toDateTimeOrZero(lastDo);
        items.append(item);
    }
    return items;
}

QVariantMap groupParameters(const GroupAction& action)
{
    return {
        { QStringLiteral("name"), action.name },
        { QStringLiteral("auto"), DbValue::yes(action.autoStart) },
        { QStringLiteral("type"), action.type },
        { QStringLiteral("time"), DbValue::timeOfDay(action.time) },
        { QStringLiteral("Interval"), action.interval },
        { QStringLiteral("Period1"), action.period1 },
        { QStringLiteral("Period2"), action.period2 },
    };
}

// The editor's rows name bases that existed when it opened; one deleted since would only show as the
// engine's "FOREIGN KEY constraint failed".
void checkBases(const GroupAction& action)
{
    // Shared by both lists, so a base named in several rows is looked up once.
    QSet<qint32> checked;
    for (const QList<GroupActionItem>* items : { &action.conditions, &action.actions }) {
        for (const GroupActionItem& item : *items) {
            if (checked.contains(item.baseId))
                continue;
            checked.insert(item.baseId);
            QSqlQuery query = Database::run(
                QStringLiteral("SELECT COUNT(*) FROM `bases` WHERE `ID`=") + QString::number(item.baseId));
            if (!query.next() || query.value(0).toInt() == 0)
                throw Failure(QStringLiteral("ИБ, выбранной в одной из строк, больше нет в списке ИБ "
                                             "(код %1). Выберите в этой строке другую ИБ.")
                                  .arg(item.baseId));
        }
    }
}

void insertItems(qint32 id, const GroupAction& action)
{
    // Runs before the first item is inserted and under the write lock the callers hold, so no
    // other connection can delete a base between this check and the inserts.
    checkBases(action);
    const QString sql = QStringLiteral(
        "INSERT INTO `gd_items` (`gd_id`, `base_id`, `ItemType`, `Type`, `WriteIfRead`, `LastDo`) "
        "VALUES (:gd_id, :base_id, :ItemType, :Type, :WriteIfRead, :LastDo);");
    // false writes the conditions and true the actions; the flag picks the list and also becomes
    // `ItemType`, so the two cannot get mixed.
    for (const bool actions : { false, true }) {
        for (const GroupActionItem& item : actions ? action.actions : action.conditions) {
            Database::run(sql,
                { { QStringLiteral("gd_id"), id }, { QStringLiteral("base_id"), item.baseId },
                    { QStringLiteral("ItemType"), DbValue::yes(actions) },
                    { QStringLiteral("Type"), item.type },
                    { QStringLiteral("WriteIfRead"), DbValue::yes(item.writeIfRead) },
                    { QStringLiteral("LastDo"), dateTimeOrNull(item.lastDo) } });
        }
    }
}

qint32 newestId()
{
    // The highest id is the row just inserted only while the caller's write transaction is open,
    // since no other connection can add a `gd` row then. MAX over an empty table still returns one
    // row, holding NULL, hence the second test.
    QSqlQuery query = Database::run(QStringLiteral("SELECT MAX(`id`) FROM `gd`;"));
    if (!query.next() || query.value(0).isNull())
        throw Failure(QStringLiteral("Не удалось узнать код нового группового действия."));
    return query.value(0).toInt();
}

QVariantMap copyParameters(const QSqlRecord& record)
{
    QVariantMap values;
    // Starts at 1 to leave out the first column, the row's own id, so that the database gives the
    // copy a new one. copyStatement skips the same column, and the two must stay in step or
    // placeholders and values no longer match.
    for (int i = 1; i < record.count(); ++i)
        values.insert(record.fieldName(i), record.value(i));
    return values;
}

} // namespace

std::optional<GroupAction> GDStore::load(qint32 id)
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT * FROM `gd` WHERE `id`=") + QString::number(id));
    if (!query.next())
        return std::nullopt;
    GroupAction action;
    action.name = query.value(QStringLiteral("name")).toString();
    action.autoStart = DbValue::isYes(query.value(QStringLiteral("Auto")));
    const int type = number(query.value(QStringLiteral("Type")), 0);
    // Types run from 0 to 8; a value outside, such as 9, falls back to 0.
    action.type = (type >= 0 && type <= 8) ? type : 0;
    const QDateTime time = DbValue::toDateTimeOrZero(query.value(QStringLiteral("Time")));
    // Rebuilt from hour, minute and second, which drops the date and the milliseconds.
    action.time = QTime(time.time().hour(), time.time().minute(), time.time().second());
    action.interval = number(query.value(QStringLiteral("Interval")), 10);
    action.period1 = number(query.value(QStringLiteral("Period1")), 60);
    action.period2 = number(query.value(QStringLiteral("Period2")), 10);
    query.finish();
    action.conditions = loadItems(id, false);
    action.actions = loadItems(id, true);
    return action;
}

qint32 GDStore::insert(const GroupAction& action, const QDateTime& now)
{
    GDTransaction transaction;
    // The same seven settings serve insert and update; `Start` and `LastDo` are added here only,
    // so an update cannot reset them.
    QVariantMap parameters = groupParameters(action);
    parameters.insert(QStringLiteral("Start"), DbValue::dateTime(now));
    parameters.insert(QStringLiteral("LastDo"), DbValue::dateTime(now));
    Database::run(
        QStringLiteral("INSERT INTO `gd` (`name`, `auto`, `type`, `time`, `Interval`, `Period1`, "
                       "`Period2`, `Start`, `LastDo`) VALUES (:name, :auto, :type, :time, :Interval, "
                       ":Period1, :Period2, :Start, :LastDo);"),
        parameters);
    const qint32 id = newestId();
    insertItems(id, action);
    transaction.commit();
    return id;
}

void GDStore::update(qint32 id, const GroupAction& action)
{
    GDTransaction transaction;
    Database::run(QStringLiteral("UPDATE `gd` SET `name`=:name, `auto`=:auto, `type`=:type, `time`=:time, "
                                 "`Interval`=:Interval, `Period1`=:Period1, `Period2`=:Period2  WHERE `id`=")
            + QString::number(id),
        groupParameters(action));
    // insertItems can still throw after this delete, for instance when a base is gone; the
    // rollback then brings the old items back.
    Database::run(QStringLiteral("DELETE FROM `gd_items` WHERE `gd_id`=") + QString::number(id));
    insertItems(id, action);
    transaction.commit();
}

QString GDStore::copyStatement(const QString& table, const QSqlRecord& record)
{
    QStringList names;
    QStringList placeholders;
    for (int i = 1; i < record.count(); ++i) {
        names.append(quoted(record.fieldName(i)));
        // The placeholder carries the bare column name because copyParameters uses that name as
        // the key of the value.
        placeholders.append(QLatin1Char(':') + record.fieldName(i));
    }
    return QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (")
        + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
        + placeholders.join(QStringLiteral(", ")) + QStringLiteral(");");
}

qint32 GDStore::copy(qint32 sourceId)
{
    GDTransaction transaction;
    const QString id = QString::number(sourceId);
    QSqlQuery source = Database::run(QStringLiteral("SELECT * FROM `gd` WHERE `id`=") + id);
    // Returning here leaves the transaction uncommitted, so its destructor rolls it back; nothing
    // has been written yet.
    if (!source.next())
        return 0;
    const QSqlRecord group = source.record();
    source.finish();
    QVariantMap values = copyParameters(group);
    for (auto it = values.begin(); it != values.end(); ++it) {
        // The keys are spelled as the table declares its columns, so the match ignores case;
        // "Name" and "name" both get the new title.
        if (it.key().compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
            it.value() = QString(QStringLiteral("Новая на основе: ") + group.value(it.key()).toString());
    }
    // The statement is built from the columns the row really has, so a column added to the table
    // later is copied without a change here.
    Database::run(copyStatement(QStringLiteral("gd"), group), values);
    const qint32 newId = newestId();

    QSqlQuery items = Database::run(
        QStringLiteral("SELECT * FROM `gd_items` WHERE `gd_id`=") + id + QStringLiteral(" ORDER BY `id`"));
    // All items are collected and the query finished before the first insert, so no read of
    // `gd_items` is open while the loop writes to it.
    QList<QSqlRecord> rows;
    while (items.next())
        rows.append(items.record());
    items.finish();
    for (const QSqlRecord& item : std::as_const(rows)) {
        QVariantMap itemValues = copyParameters(item);
        for (auto it = itemValues.begin(); it != itemValues.end(); ++it) {
            // Only the link to the group changes; base, type, flags and `LastDo` go over as they
            // were.
            if (it.key().compare(QLatin1String("gd_id"), Qt::CaseInsensitive) == 0)
                it.value() = newId;
        }
        Database::run(copyStatement(QStringLiteral("gd_items"), item), itemValues);
    }
    transaction.commit();
    return newId;
}
