#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

class TestSettingsDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshFileGetsEveryTable()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        QVERIFY(SettingsDatabase::open(path));
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(answerer.texts().join(QLatin1Char('\n'))));
        QVERIFY(SettingsDatabase::open(path));
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(answerer.texts().join(QLatin1Char('\n'))));
        QSqlQuery q = Database::run(
            QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                           "('bases','sync_times','gd','gd_items','file_shot','file_shot2')"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 6);
        QCOMPARE(QDir(folder.path()).entryList({ QStringLiteral("mdb*") }), QStringList());
    }

    void garbageIsLeftAlone()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString path = folder.file(QStringLiteral("bases.mdb"));
        const QByteArray garbage = QByteArray("\0\x01\0\0Standard Jet DB", 19) + QByteArray(3000, 'x');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        QVERIFY(!SettingsDatabase::open(path));
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY(answerer.texts().first().contains(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), garbage);
    }
};

QTEST_GUILESS_MAIN(TestSettingsDatabase)
#include "TestSettingsDatabase.moc"
