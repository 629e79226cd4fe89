/*
 * Gives each test its own settings database, controlled clock and job host, with helpers that
 * write rows straight into the tables and read them back. Jobs run on the host against those rows,
 * and lines() turns what they logged into strings without the time of day. The database has to be
 * open before the host is built and is closed only after the host is gone.
 */
#include "JobFixture.h"

#include "platform/PasswordProtector.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

// A constructor cannot report failure through QVERIFY, so a database that does not open ends the
// whole test program. The clock starts at a fixed moment, 5 March 2024 at 10:00, which makes dates
// repeatable.
JobFixture::JobFixture(double speed)
{
    if (!SettingsDatabase::open(Database::defaultPath()))
        qFatal("settings database not opened");
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 5), QTime(10, 0)), speed);
    MainOptions options;
    options.showInTray = false;
    options.soundAlert = false;
    host = std::make_unique<TestJobHost>(options);
}

JobFixture::~JobFixture()
{
    // Without these resets the members would outlive this body, and the host would be destroyed
    // after the connection had closed. The host goes before the clock for the same reason: it is
    // the later of the two to be built.
    host.reset();
    clock.reset();
    Database::closeConnection();
}

BaseRecord JobFixture::folderBase(const QString& name, const QString& oneSPath) const
{
    BaseRecord base = BaseRecord::newBase();
    base.name = name;
    base.oneSPath = oneSPath;
    base.oneSLogin = QStringLiteral("Администратор");
    base.sendMailFTP = 3;
    base.recMailFTP = 3;
    base.oneSTimeout = 20; // 6 s at the usual speed: room for a busy machine
    return base;
}

qint32 JobFixture::addBase(const BaseRecord& base)
{
    // Columns and placeholders come from the same map keys, so they stay paired: the key name
    // yields `name` in the first list and :name in the second. The values themselves are bound,
    // not put into the SQL text.
    const QVariantMap parameters = base.toParameters();
    QStringList columns;
    QStringList values;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        columns.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
        values.append(QLatin1Char(':') + it.key());
    }
    QSqlQuery query = Database::run(QStringLiteral("INSERT INTO `bases` (%1) VALUES (%2)")
                                        .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))),
        parameters);
    return query.lastInsertId().toInt();
}

void JobFixture::damagePassword(qint32 baseId, const QString& column)
{
    QString stored = PasswordProtector::protect(QStringLiteral("secret"));
    const qsizetype at = stored.size() / 2 + 4; // inside the cipher text, clear of padding bits
    // An A becomes B and anything else becomes A, so the character differs from the old one in
    // every case while the length stays the same.
    stored[at] = stored.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    setColumn(baseId, column, stored);
}

qint32 JobFixture::addEntry(qint32 baseId, int tryUsed)
{
    QSqlQuery query = Database::run(
        QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`, `Type`, `try_count`, `try_used`) "
                       "VALUES (:b, 7, 0, 3, :t)"),
        { { QStringLiteral("b"), baseId }, { QStringLiteral("t"), tryUsed } });
    return query.lastInsertId().toInt();
}

int JobFixture::tryUsed(qint32 entryId) const
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT `try_used` FROM `sync_times` WHERE `id`=:id"),
        { { QStringLiteral("id"), entryId } });
    // -100 tells a missing row from a stored count; a NULL would read as 0.
    return query.next() ? query.value(0).toInt() : -100;
}

QDateTime JobFixture::column(qint32 baseId, const QString& name) const
{
    // SQL cannot bind a column name, so it goes into the text and must be a real column of the
    // table. A missing row gives an invalid date-time, just as NULL does.
    QSqlQuery query = Database::run(QStringLiteral("SELECT `%1` FROM `bases` WHERE `ID`=:id").arg(name),
        { { QStringLiteral("id"), baseId } });
    return query.next() ? DbValue::toDateTime(query.value(0)) : QDateTime();
}

void JobFixture::setColumn(qint32 baseId, const QString& name, const QVariant& value)
{
    Database::run(QStringLiteral("UPDATE `bases` SET `%1`=:v WHERE `ID`=:id").arg(name),
        { { QStringLiteral("v"), value }, { QStringLiteral("id"), baseId } });
}

QStringList JobFixture::lines() const
{
    // The hour has no leading zero: "9:05:07[" matches, while "09:05:07[" and "24:00:00[" do not.
    static const QRegularExpression time(QStringLiteral("^(1?\\d|2[0-3]):[0-5]\\d:[0-5]\\d\\["));
    QStringList result;
    for (const TestJobHost::Line& line : host->lines()) {
        if (!time.match(line.text).hasMatch()) {
            // A badly timed line is kept whole under a marker, so a comparison fails and shows the
            // text.
            result.append(QStringLiteral("BAD TIME: ") + line.text);
            continue;
        }
        // The match above guarantees a bracket. An error "10:00:05[A01] - text" of category Local
        // ends up as "![A01] - text {Local}".
        QString text = line.text.mid(line.text.indexOf(QLatin1Char('[')));
        if (line.isError)
            text.prepend(QLatin1Char('!'));
        if (!line.category.isEmpty())
            text += QStringLiteral(" {") + line.category + QLatin1Char('}');
        result.append(text);
    }
    return result;
}

void JobFixture::setOptions(const std::function<void(MainOptions&)>& change)
{
    // Works on a copy of the current options, so fields that the callback leaves alone keep their
    // values.
    MainOptions options = host->options();
    change(options);
    host->setOptions(options);
}

void JobFixture::writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure too, so no test goes on with a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write a test file");
}
