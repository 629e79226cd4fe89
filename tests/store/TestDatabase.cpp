/*
 * Checks the database layer through its SQL entry point: letter folding, the name collation and
 * its sort keys, foreign keys, error texts, and the conversion of stored values to dates and
 * flags. The database tests each begin with a temporary program folder, and the first statement
 * run then opens a database there. Two of them repeat their work on a second thread, which gets a
 * connection of its own and closes it before it ends. The date and flag tests need no database and
 * take their cases from data tables.
 */
#include "platform/Failure.h"
#include "platform/NameOrder.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/support/TempProgramFolder.h"

#include <QFile>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // SQLite's built-in lower() folds ASCII letters alone, so the Cyrillic word keeps its capitals
    // there while LCase folds both words. The second value shows that lower() itself has not been
    // replaced.
    void lcaseLowersCyrillic()
    {
        TempProgramFolder folder;
        QSqlQuery query = Database::run(QStringLiteral("SELECT LCase(:t), lower(:t)"),
            { { QStringLiteral("t"), QStringLiteral("ИМЯ Name") } });
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("имя name"));
        QCOMPARE(query.value(1).toString(), QStringLiteral("ИМЯ name"));
        // No path was set, so finding the file here shows that the connection went to the
        // temporary folder and not to a real settings file.
        QVERIFY(QFile::exists(folder.file(QStringLiteral("bases.mdb"))));
    }

    void namesSortAsARussianReaderExpects_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("case ignored, Ё after Е") << QStringList { QStringLiteral("б"), QStringLiteral("Ё"),
            QStringLiteral("А"), QStringLiteral("В") }
                                                 << QStringList { QStringLiteral("А"), QStringLiteral("б"),
                                                        QStringLiteral("В"), QStringLiteral("Ё") };
        QTest::newRow("ё between е and ж")
            << QStringList { QStringLiteral("Жук"), QStringLiteral("ёлка"), QStringLiteral("Ель"),
                   QStringLiteral("еж"), QStringLiteral("Я") }
            << QStringList { QStringLiteral("еж"), QStringLiteral("Ель"), QStringLiteral("ёлка"),
                   QStringLiteral("Жук"), QStringLiteral("Я") };
        // Case decides nothing until the letters are equal: "склад" stands before "Склад 2"
        // because it is the shorter, although its first letter is small.
        QTest::newRow("a prefix first, digits and Latin before Cyrillic")
            << QStringList { QStringLiteral("Склад 2"), QStringLiteral("склад"), QStringLiteral("Sklad"),
                   QStringLiteral("1 база") }
            << QStringList { QStringLiteral("1 база"), QStringLiteral("Sklad"), QStringLiteral("склад"),
                   QStringLiteral("Склад 2") };
        QTest::newRow("equal but for case: capital first")
            << QStringList { QStringLiteral("склад"), QStringLiteral("Склад"), QStringLiteral("СКЛАД") }
            << QStringList { QStringLiteral("СКЛАД"), QStringLiteral("Склад"), QStringLiteral("склад") };
    }

    // The collation is there on every thread's connection, as the jobs sort on threads of their own.
    void namesSortAsARussianReaderExpects()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        TempProgramFolder folder;
        Database::run(QStringLiteral("CREATE TABLE `t` (`Name` TEXT)"));
        for (const QString& name : names)
            Database::run(
                QStringLiteral("INSERT INTO `t` (`Name`) VALUES (:n)"), { { QStringLiteral("n"), name } });
        // Called once on each thread, so the same query runs through two connections, each of
        // which must know the collation by name.
        const auto read = [] {
            QStringList result;
            QSqlQuery query = Database::run(
                QStringLiteral("SELECT `Name` FROM `t` ORDER BY `Name` COLLATE ") + Database::NameCollation);
            while (query.next())
                result.append(query.value(0).toString());
            return result;
        };
        QCOMPARE(read(), sorted);
        QStringList onThread;
        QThread* thread = QThread::create([&] {
            onThread = read();
            // A Qt SQL connection may be used only on the thread that made it, so this thread
            // closes its own before it ends.
            Database::closeConnection();
        });
        thread->start();
        thread->wait();
        delete thread;
        QCOMPARE(onThread, sorted);
    }

    // The list of bases sorts by the names' keys: the same order as the collation's, for names that
    // differ in case, in Ё and Е, in length and beyond the 16-bit range.
    void sortKeysGiveTheCollationsOrder()
    {
        TempProgramFolder folder;
        Database::run(QStringLiteral("CREATE TABLE `t` (`Name` TEXT)"));
        const QStringList alphabet { QStringLiteral("Ё"), QStringLiteral("ё"), QStringLiteral("Е"),
            QStringLiteral("е"), QStringLiteral("Ж"), QStringLiteral("а"), QStringLiteral("А"),
            QStringLiteral("z"), QStringLiteral("Z"), QStringLiteral("1"), QStringLiteral(" "),
            QString::fromUcs4(U"\U0001D538") };
        QStringList names;
        // A fixed start value gives the same 2000 names on each run, so a failure can be repeated.
        quint32 seed = 3;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1103515245u + 12345u;
            QString name;
            // Names have 0 to 5 characters, so empty names and duplicates occur too. The upper 16
            // bits are used because the low bits of such a generator repeat after short periods.
            // The first step gives 3310558080, whose upper half 50515 leaves 1 when divided by 6:
            // the first name has one character.
            for (int n = int((seed >> 16) % 6); n > 0; --n) {
                seed = seed * 1103515245u + 12345u;
                name += alphabet.at(int((seed >> 16) % alphabet.size()));
            }
            names.append(name);
        }
        // One transaction around the inserts spares a commit for each of the 2000 rows.
        Database::connection().transaction();
        for (const QString& name : std::as_const(names))
            Database::run(
                QStringLiteral("INSERT INTO `t` (`Name`) VALUES (:n)"), { { QStringLiteral("n"), name } });
        Database::connection().commit();
        QStringList collated;
        QSqlQuery query = Database::run(
            QStringLiteral("SELECT `Name` FROM `t` ORDER BY `Name` COLLATE ") + Database::NameCollation);
        while (query.next())
            collated.append(query.value(0).toString());
        std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            // Names with equal keys differ at most in case, and the plain comparison then puts
            // capitals first, as their code points are lower: Ё is U+0401 and ё is U+0451. Names
            // still equal are identical, so their order cannot show.
            const int byKey = NameOrder::sortKey(a).compare(NameOrder::sortKey(b));
            return byKey != 0 ? byKey < 0 : a.compare(b, Qt::CaseSensitive) < 0;
        });
        QCOMPARE(names, collated);
    }

    void foreignKeysCascadeOnEveryThread()
    {
        TempProgramFolder folder;
        Database::run(
            QStringLiteral("CREATE TABLE `bases` (`ID` INTEGER PRIMARY KEY AUTOINCREMENT, `Name` TEXT)"));
        Database::run(
            QStringLiteral("CREATE TABLE `sync_times` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "`Base_id` INTEGER REFERENCES `bases` ON UPDATE CASCADE ON DELETE CASCADE)"));
        Database::run(QStringLiteral("INSERT INTO `bases` (`Name`) VALUES ('a')"));
        // The first row of a new AUTOINCREMENT table gets ID 1, which this insert and the delete
        // below rely on.
        Database::run(QStringLiteral("INSERT INTO `sync_times` (`Base_id`) VALUES (1)"));

        bool threadSawCascade = false;
        QThread* thread = QThread::create([&] {
            // SQLite switches foreign keys on for each connection separately, so a delete on this
            // thread tests its own connection's setting and not the main thread's.
            Database::run(QStringLiteral("DELETE FROM `bases` WHERE `ID`=1"));
            QSqlQuery count = Database::run(QStringLiteral("SELECT COUNT(*) FROM `sync_times`"));
            // The result goes out through a flag, since a failed QVERIFY in here would return from
            // the lambda and not from the test.
            threadSawCascade = count.next() && count.value(0).toInt() == 0;
            Database::closeConnection();
        });
        thread->start();
        thread->wait();
        delete thread;
        QVERIFY(threadSawCascade);
        QSqlQuery count = Database::run(QStringLiteral("SELECT COUNT(*) FROM `sync_times`"));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 0);
    }

    void errorsCarryTheEngineText()
    {
        TempProgramFolder folder;
        try {
            Database::run(QStringLiteral("SELECT * FROM `missing`;"));
            // Reached only when the statement raises no Failure, which would let a broken query
            // pass unnoticed.
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(QLatin1String("no such table")), qPrintable(failure.text()));
        }
    }

    void dateTimes_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QDateTime>("expected");
        // The time is 07:04:09.045. The leading zeros in the stored texts show that 45 ms is
        // written as .045 and not as .45.
        const QDateTime t(QDate(2024, 3, 5), QTime(7, 4, 9, 45));
        QTest::newRow("full") << QVariant(QStringLiteral("2024-03-05 07:04:09.045")) << t;
        QTest::newRow("T") << QVariant(QStringLiteral("2024-03-05T07:04:09.045")) << t;
        // A text without milliseconds means .000, hence the 45 ms taken off the expected time.
        QTest::newRow("no ms") << QVariant(QStringLiteral("2024-03-05 07:04:09")) << t.addMSecs(-45);
        QTest::newRow("null") << QVariant() << QDateTime();
        QTest::newRow("empty") << QVariant(QString()) << QDateTime();
        QTest::newRow("garbage") << QVariant(QStringLiteral("yesterday")) << QDateTime();
    }

    void dateTimes()
    {
        QFETCH(QVariant, stored);
        QFETCH(QDateTime, expected);
        QCOMPARE(DbValue::toDateTime(stored), expected);
        // Null, empty and unreadable values give an invalid time from the one function and the
        // zero date from the other.
        QCOMPARE(DbValue::toDateTimeOrZero(stored), expected.isValid() ? expected : DbValue::zeroDateTime());
        // Writing and reading back must keep the milliseconds. Invalid times are left out of the
        // round trip.
        if (expected.isValid())
            QCOMPARE(DbValue::toDateTime(DbValue::dateTime(expected)), expected);
    }

    // Two kinds of flag are told apart: isOn accepts the small letter "y" and nothing else here,
    // while isYes goes by a number other than 0. Thus 1 is a yes but not on, and "y" is on but not
    // a yes.
    void flags_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("yn");
        QTest::addColumn<bool>("yesNo");
        QTest::newRow("y") << QVariant(QStringLiteral("y")) << true << false;
        QTest::newRow("Y") << QVariant(QStringLiteral("Y")) << false << false;
        QTest::newRow("null") << QVariant() << false << false;
        QTest::newRow("1") << QVariant(1) << false << true;
        QTest::newRow("-1 (Jet true)") << QVariant(-1) << false << true;
        QTest::newRow("0") << QVariant(0) << false << false;
    }

    void flags()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, yn);
        QFETCH(bool, yesNo);
        QCOMPARE(DbValue::isOn(stored), yn);
        QCOMPARE(DbValue::isYes(stored), yesNo);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "TestDatabase.moc"
