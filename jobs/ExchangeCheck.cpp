/*
 * Turns the settings database into a monitoring status and one line of text. run() first has the
 * file inspected and goes on only when it is sound; then scheduledBases() reads the bases with
 * AutoExchange 1 and judge() weighs them against the given time. A file problem or a database
 * Failure becomes Unknown instead of an exception. judge() touches no database, so its result
 * depends on its arguments alone.
 */
#include "jobs/ExchangeCheck.h"

#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DatabaseFile.h"
#include "store/DbValue.h"
#include "store/SchemaUpgrade.h"

#include <QDir>

namespace {

ExchangeCheck::Verdict unknown(const QString& reason)
{
    return { ExchangeCheck::Unknown, QStringLiteral("UNKNOWN: ") + reason };
}

QString names(const QList<ExchangeCheck::Base>& bases)
{
    QStringList list;
    for (const ExchangeCheck::Base& base : bases)
        list << base.name;
    return list.join(QStringLiteral(", "));
}

QString moment(const QDateTime& when, const QDateTime& now)
{
    // The date is shown only when it is not today's: "9:05" or "05.03.2024 9:05".
    const QString time = when.toString(QStringLiteral("H:mm"));
    return when.date() == now.date() ? time : when.toString(QStringLiteral("dd.MM.yyyy ")) + time;
}

} // namespace

QString ExchangeCheck::basesWord(qsizetype count)
{
    const qsizetype tens = count % 100;
    const qsizetype ones = count % 10;
    // 11 to 14 take the plural whatever their last digit, so this test must come first: 112 gives
    // "баз", while 21 falls through to "база" and 22 to "базы".
    if (tens >= 11 && tens <= 14)
        return QStringLiteral("баз");
    if (ones == 1)
        return QStringLiteral("база");
    if (ones >= 2 && ones <= 4)
        return QStringLiteral("базы");
    return QStringLiteral("баз");
}

ExchangeCheck::Verdict ExchangeCheck::judge(const QList<Base>& bases, const QDateTime& now, int hours)
{
    // Widened before multiplying, as an int would overflow from 596524 hours on. With 24 hours at
    // noon, an exchange at noon yesterday is still in time; one a second older is stale.
    const QDateTime limit = now.addSecs(-qint64(hours) * 3600);
    QList<Base> stale;
    QList<Base> failed;
    QDateTime latest;
    for (const Base& base : bases) {
        if (!base.lastDone.isValid() || base.lastDone < limit)
            stale << base;
        if (base.lastFailed)
            failed << base;
        if (base.lastDone.isValid() && (!latest.isValid() || base.lastDone > latest))
            latest = base.lastDone;
    }
    // Stale outranks failed: a base in both lists gives Critical, with the failure added to the
    // line.
    if (!stale.isEmpty()) {
        QString line = QStringLiteral("CRITICAL: не было обмена более %1 ч: ").arg(hours) + names(stale);
        if (!failed.isEmpty())
            line += QStringLiteral("; последний обмен с ошибкой: ") + names(failed);
        return { Critical, line };
    }
    if (!failed.isEmpty())
        return { Warning, QStringLiteral("WARNING: последний обмен с ошибкой: ") + names(failed) };
    if (bases.isEmpty())
        return { Ok, QStringLiteral("OK: нет баз с обменом по расписанию") };
    // No base is stale here and there is at least one, so latest is valid.
    return { Ok,
        QStringLiteral("OK: %1 %2, последний обмен ").arg(bases.size()).arg(basesWord(bases.size()))
            + moment(latest, now) };
}

QList<ExchangeCheck::Base> ExchangeCheck::scheduledBases()
{
    // A database the new version has not opened yet has no LastResult: nothing is known to have failed.
    const bool hasResult = SchemaUpgrade::columns(QStringLiteral("bases"))
                               .contains(QStringLiteral("LastResult"), Qt::CaseInsensitive);
    // NULL stands in for an absent LastResult to keep index 3 in place; it reads as not failed
    // below.
    QSqlQuery query = Database::run(QStringLiteral("SELECT `Name`, `LastDoRead`, `LastDoWrite`, ")
        + (hasResult ? QStringLiteral("`LastResult`") : QStringLiteral("NULL"))
        + QStringLiteral(" FROM `Bases` WHERE `AutoExchange` = 1 ORDER BY `Name` COLLATE ")
        + Database::NameCollation);
    QList<Base> bases;
    while (query.next()) {
        Base base;
        base.name = query.value(0).toString();
        for (int column : { 1, 2 }) {
            const QDateTime done = DbValue::toDateTime(query.value(column));
            // The zero date-time counts as never, so a base without a finished exchange keeps
            // lastDone invalid and is judged stale.
            if (done.isValid() && done != DbValue::zeroDateTime()
                && (!base.lastDone.isValid() || done > base.lastDone))
                base.lastDone = done;
        }
        base.lastFailed = !query.value(3).isNull() && query.value(3).toInt() != 0;
        bases << base;
    }
    return bases;
}

ExchangeCheck::Verdict ExchangeCheck::run(const QString& path, const QDateTime& now, int hours)
{
    const QString shown = QDir::toNativeSeparators(path);
    QString detail;
    switch (DatabaseFile::inspect(path, &detail)) {
    case DatabaseFile::State::Missing:
        return unknown(QStringLiteral("нет файла настроек %1").arg(shown));
    case DatabaseFile::State::Foreign:
        return unknown(QStringLiteral("файл настроек %1 не является базой данных SQLite").arg(shown));
    case DatabaseFile::State::Damaged:
        return unknown(QStringLiteral("файл настроек %1 повреждён (%2)")
                           .arg(shown, detail.isEmpty() ? QStringLiteral("файл неполон") : detail));
    case DatabaseFile::State::Unreadable:
        return unknown(QStringLiteral("не удается прочитать файл настроек %1: %2").arg(shown, detail));
    case DatabaseFile::State::Sound:
        break;
    }
    Database::setPath(path);
    try {
        const QList<Base> bases = scheduledBases();
        // scheduledBases() has returned plain values and its query is gone, so the connection can
        // be closed before judging.
        Database::closeConnection();
        return judge(bases, now, hours);
    } catch (const Failure& failure) {
        Database::closeConnection();
        return unknown(
            QStringLiteral("не удается прочитать файл настроек %1: %2").arg(shown, failure.text()));
    }
}
