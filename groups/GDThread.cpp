/*
 * Carries out one group action on its own thread: run registers it with the host, calls work, and
 * closes the thread's database connection on the way out. In the condition phase readItems picks
 * the items whose `LastDo` is older than the start of the run, and RunItem starts each exchange
 * and stamps `LastDo` when the base's time has moved, so progress from pass to pass is kept in the
 * database rows. The phase ends when no item is pending or the time-out has passed; in both cases
 * the actions then run once, in order.
 */
#include "groups/GDThread.h"

#include "groups/ElapsedTicks.h"
#include "jobs/ChildWait.h"
#include "jobs/JobHost.h"
#include "jobs/JobLine.h"
#include "jobs/ScheduleDecision.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

// Anything that does not read as a whole number counts as 0, which for `Period2` means that no
// condition pass is made.
qint64 number(const QVariant& value)
{
    bool ok = false;
    const qint64 read = value.typeId() == QMetaType::QString ? value.toString().trimmed().toLongLong(&ok)
                                                             : value.toLongLong(&ok);
    return ok ? read : 0;
}

} // namespace

TGDThread::TGDThread(JobHost& host, JobStarter& starter, qint32 id)
    : JobThread(host)
    , m_starter(starter)
    , m_id(id)
    , m_name(QStringLiteral("Групповое действие ") + QString::number(id))
{ }

JobStarter::GroupActionFactory TGDThread::factory(JobHost& host, JobStarter& starter)
{
    // The lambda holds references, so host and starter must outlive it. It keeps no hold on the
    // thread it creates.
    return [&host, &starter](qint32 id) -> JobThread* { return new TGDThread(host, starter, id); };
}

QDateTime TGDThread::ReadBaseTime(qint32 baseId, const QString& column)
{
    // A column name cannot be bound as a parameter, so it is joined into the text; RunItem takes
    // it from ScheduleDecision::lastDoneColumn.
    QSqlQuery query = Database::run(QStringLiteral("SELECT `") + column
        + QStringLiteral("` FROM `bases` WHERE `id`=") + QString::number(baseId));
    const QVariant value = query.next() ? query.value(0) : QVariant();
    // A read left open would make this connection's next write fail once a job has written.
    query.finish();
    return DbValue::toDateTimeOrZero(value);
}

void TGDThread::run()
{
    const bool registered = host().registerGroupAction(m_id, this);
    // Called for a refused run too, and only once the result of the registration is known.
    jobStart()->markChecked();
    if (!registered) {
        // A refused run neither unregisters nor reports an end: the entry under this id is not its
        // own.
        Database::closeConnection();
        return;
    }
    try {
        work();
    } catch (const Failure& failure) {
        if (!stopRequested())
            addLine(JobLine::compose(Clock::instance().now(), m_name, failure.text()), true, {});
    }
    // After a stop the list has let go of this run already, and a new run of the same group action
    // may be registered by now.
    if (!stopRequested()) {
        // Reached after a caught Failure as well, so a failed run is unregistered and its end
        // reported like a completed one.
        host().unregisterGroupAction(m_id);
        reportEnd(JobOutcome::Kind::Group, m_id, m_name);
    }
    Database::closeConnection();
}

void TGDThread::work()
{
    const QString id = QString::number(m_id);
    // Taken once and used for every pass: with a start of 10:00, an item stamped 09:58 is pending
    // and one stamped 10:03 is done.
    const QDateTime start = Clock::instance().now();
    Database::run(QStringLiteral("UPDATE `gd` SET `Start`=:S WHERE `ID`=:id;"),
        { { QStringLiteral("S"), DbValue::dateTime(start) }, { QStringLiteral("id"), m_id } });

    QSqlQuery group = Database::run(QStringLiteral("SELECT * FROM `gd` WHERE `id`=") + id);
    // Deleted before it could begin: there is nothing to run and nothing to report.
    if (!group.next())
        return;
    m_name = group.value(QStringLiteral("name")).toString();
    // The editor allows up to 99 999 999 of either.
    const qint64 pollMs = number(group.value(QStringLiteral("Period1"))) * 1000;
    // 10 minutes give 600 000 ms, but 99 999 999 minutes give about 6 000 000 000 000, far beyond
    // 32 bits, hence qint64.
    const qint64 timeoutMs = number(group.value(QStringLiteral("Period2"))) * 60000;
    group.finish();

    ElapsedTicks watch;
    bool firstPass = true;
    // The time-out is tested between passes only, so a pass that has begun goes through all its
    // items even when the time runs out meanwhile.
    while (watch.elapsed() < timeoutMs) {
        if (stopRequested())
            return;
        const QList<Item> pending = readItems(false, start);
        // Also the way out for a group without conditions, which goes straight to its actions.
        if (pending.isEmpty())
            break;
        // Placed after the pending check, so there is no pause before the first pass and none once
        // the last condition has been met.
        if (!firstPass && !pause(pollMs, watch))
            return;
        firstPass = false;
        for (const Item& item : pending) {
            if (stopRequested())
                return;
            RunItem(item);
        }
    }

    if (stopRequested())
        return;
    // The date is ignored for actions: all of them are read, whatever their `LastDo`.
    const QList<Item> actions = readItems(true, QDateTime());
    for (const Item& item : actions) {
        if (stopRequested())
            return;
        RunItem(item);
    }
    if (stopRequested())
        return;

    // Written only by a run that got through to its end without a stop; it does not depend on
    // whether the exchanges took effect.
    Database::run(QStringLiteral("UPDATE `gd` SET `LastDo`=:ld WHERE `ID`=:id;"),
        { { QStringLiteral("ld"), DbValue::dateTime(Clock::instance().now()) },
            { QStringLiteral("id"), m_id } });
    if (host().options().showInTray) {
        const QString text = JobLine::dateTimeText(Clock::instance().now())
            + QStringLiteral("\r\nГруппвое действие \"") + m_name + QStringLiteral("\" выполнено!");
        host().showTrayBalloon(text, QStringLiteral("Меридекс"), 60);
    }
}

QList<TGDThread::Item> TGDThread::readItems(bool actions, const QDateTime& start) const
{
    QVariantMap parameters { { QStringLiteral("GID"), m_id },
        { QStringLiteral("IT"), DbValue::yes(actions) } };
    QString sql = QStringLiteral("SELECT * FROM `gd_items` WHERE `gd_id`=:GID AND `ItemType`=:IT");
    if (!actions) {
        // An item whose mark was lost (NULL) has not taken effect either.
        sql += QStringLiteral(" AND (`LastDo`<:LD OR `LastDo` IS NULL)");
        parameters.insert(QStringLiteral("LD"), DbValue::dateTime(start));
    }
    sql += QStringLiteral(" ORDER BY `id`;");
    QSqlQuery query = Database::run(sql, parameters);
    QList<Item> items;
    while (query.next()) {
        Item item;
        item.id = qint32(number(query.value(QStringLiteral("id"))));
        item.baseId = qint32(number(query.value(QStringLiteral("base_id"))));
        item.type = int(number(query.value(QStringLiteral("Type"))));
        item.writeIfRead = DbValue::isYes(query.value(QStringLiteral("WriteIfRead")));
        items.append(item);
    }
    // The jobs write while the items run; this connection must not hold a read open meanwhile.
    query.finish();
    return items;
}

void TGDThread::RunItem(const Item& item)
{
    const QString column = ScheduleDecision::lastDoneColumn(item.type);
    // Must name the same kind of job as the one started below, because the wait looks for the base
    // in this list.
    const RunList list = item.type == 0 ? RunList::Rec : item.type == 1 ? RunList::Send : RunList::Auto;
    // Read before the job starts; read later, a quick job's new stamp could pass for the old one
    // and the item would never count as done.
    const QDateTime before = ReadBaseTime(item.baseId, column);
    const std::shared_ptr<JobStart> started = item.type == 0 ? m_starter.startLoad(item.baseId, -1)
        : item.type == 1                                     ? m_starter.startUnload(item.baseId, false, -1)
                         : m_starter.startLoadUnload(item.baseId, item.writeIfRead, -1);
    ElapsedTicks watch;
    if (!pause(kRegisterPauseMs, watch))
        return;
    // A job of the same kind that was running already for the base is waited for in its place.
    ChildWait::waitFor(host(), started, list, item.baseId);
    if (stopRequested())
        return;
    // Only a strictly later stamp counts. If it has not moved, `LastDo` stays as it is and a
    // condition comes up again in the next pass.
    if (ReadBaseTime(item.baseId, column) > before)
        Database::run(QStringLiteral("UPDATE `gd_items` SET `LastDo`=:ld WHERE `ID`=:id;"),
            { { QStringLiteral("ld"), DbValue::dateTime(Clock::instance().now()) },
                { QStringLiteral("id"), item.id } });
}

bool TGDThread::pause(qint64 milliseconds, ElapsedTicks& watch)
{
    // The watch may have been running for long, as the one for the whole condition phase has, so
    // the pause is measured from its reading here. A pause of 250 ms sleeps about 100, 100 and 50
    // ms.
    const qint64 begin = watch.elapsed();
    for (;;) {
        if (stopRequested())
            return false;
        const qint64 left = milliseconds - (watch.elapsed() - begin);
        if (left <= 0)
            return true;
        Clock::instance().sleep(int(std::min<qint64>(left, kSliceMs)));
    }
}
