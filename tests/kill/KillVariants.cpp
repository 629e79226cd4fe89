/*
 * Builds numbered sample states of a base and of the settings, and works out from stored data
 * which number it holds. The readers take n from one field, form every compared value again from
 * that n and return -1 on the first difference, so a mixture of two saves is not taken for either.
 * Builders and readers rest on the same texts and the same row count, so a change to one side
 * needs the other changed too.
 */
#include "tests/kill/KillVariants.h"

#include "store/BaseRecord.h"
#include "store/Database.h"
#include "store/SettingsFile.h"

#include <QSqlQuery>

namespace {

constexpr int kRowsPerVariant = 300;

QString marked(const char* what, int n)
{
    // marked("тема", 3) gives "тема 3 тема 3 ..." with twenty copies; trimming drops the space
    // after the last one.
    return QStringLiteral("%1 %2 ").arg(QLatin1String(what)).arg(n).repeated(20).trimmed();
}

} // namespace

QVariantMap KillVariants::baseParameters(int n)
{
    BaseRecord base = BaseRecord::newBase();
    base.name = QStringLiteral("База %1").arg(n);
    base.oneSPath = QStringLiteral("/bases/%1").arg(n);
    base.sendEmail = marked("адрес", n);
    base.recHeader = marked("тема", n);
    // Three digits that repeat: 7 gives "007", 1234 gives "234". It cannot identify a variant, and
    // storedBase() does not compare it.
    base.baseCode = QStringLiteral("%1").arg(n % 1000, 3, 10, QLatin1Char('0'));
    return base.toParameters();
}

QList<ScheduleRowValues> KillVariants::scheduleRows(int n)
{
    QList<ScheduleRowValues> rows;
    for (int i = 0; i < kRowsPerVariant; ++i) {
        ScheduleRowValues row;
        // The same in all rows of a variant, so an equal MIN and MAX in storedBase() show that no
        // row of another save is among them.
        row.interval = n;
        row.tryCount = i;
        rows << row;
    }
    return rows;
}

int KillVariants::storedBase()
{
    const std::optional<BaseRecord> base = BaseRecord::read(1);
    if (!base)
        return -1;
    // The part after the first space: "База 12" gives 12. Other text gives 0 and then fails the
    // comparison with the rebuilt name.
    const int n = base->name.section(QLatin1Char(' '), 1).toInt();
    if (base->name != QStringLiteral("База %1").arg(n) || base->oneSPath != QStringLiteral("/bases/%1").arg(n)
        || base->sendEmail != marked("адрес", n) || base->recHeader != marked("тема", n))
        return -1;
    // An aggregate query returns one row even for an empty table, with count 0 and NULL for MIN
    // and MAX, so variant 0 is judged by the count alone.
    QSqlQuery rows = Database::run(QStringLiteral(
        "SELECT COUNT(*), MIN(`Interval`), MAX(`Interval`) FROM `sync_times` WHERE `Base_id`=1"));
    if (!rows.next())
        return -1;
    // Variant 0 is the base as the test made it, without rows.
    const bool rowsMatch = n == 0 ? rows.value(0).toInt() == 0
                                  : rows.value(0).toInt() == kRowsPerVariant && rows.value(1).toInt() == n
            && rows.value(2).toInt() == n;
    return rowsMatch ? n : -1;
}

AppSettings KillVariants::settings(int n)
{
    AppSettings s;
    s.rbdlvWidths = { n, n + 1, n + 2, n + 3, n + 4 };
    s.gdlvWidths = { n, n };
    s.main.pathTo1C = QStringLiteral("/opt/1С/%1/1cv7.exe").arg(n);
    // Stays within 1 to 99999. settingsFile() subtracts the 1 again, which gives back n as long as
    // n is below 99999.
    s.main.soundTimeout = n % 99999 + 1;
    s.arc.login = QStringLiteral("Архивариус %1").arg(n);
    s.arc.password = QStringLiteral("пароль %1").arg(n);
    s.helpForm = { n, n, 640, 480, false, false };
    return s;
}

int KillVariants::settingsFile(const QString& path)
{
    const AppSettings read = SettingsFile(path).read(AppSettings());
    const int n = read.main.soundTimeout - 1;
    const AppSettings expected = settings(n);
    const bool whole = read.rbdlvWidths == expected.rbdlvWidths && read.gdlvWidths == expected.gdlvWidths
        && read.main.pathTo1C == expected.main.pathTo1C && read.arc.login == expected.arc.login
        && read.arc.password == expected.arc.password && read.helpForm.left == n;
    return whole ? n : -1;
}
