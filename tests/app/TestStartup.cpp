#include "tests/app/MeridexProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray garbage(int size)
{
    QByteArray data(size, '\0');
    QRandomGenerator generator(7);
    for (char& c : data)
        c = char(generator.bounded(256));
    return data;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalSavesTheSettingsAndEndsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalSavesTheSettingsAndEndsInOrder()
    {
        QFETCH(int, signalNumber);
        TempProgramFolder folder;
        QDir(folder.path()).mkpath(QStringLiteral("TempFiles/job/deeper"));
        writeAll(folder.file(QStringLiteral("TempFiles/job/deeper/left.txt")), "scratch");
        MeridexProcess program;
        QCOMPARE(program.waitForLine(QStringLiteral("ready")), QStringLiteral("ready program shown"));
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("TempFiles"))));
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))));
        QCOMPARE(program.terminate(10000, signalNumber), 0);
        QVERIFY(QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))));
        QVERIFY2(program.standardError().isEmpty(), qPrintable(program.standardError()));
        // The next start finds no leftovers of the channel.
        MeridexProcess next;
        QVERIFY(!next.waitForLine(QStringLiteral("ready")).isEmpty());
        QCOMPARE(next.terminate(), 0);
    }

    void noDisplayIsSaidOnStandardOutput()
    {
        TempProgramFolder folder;
        MeridexProcess program({},
            { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                QStringLiteral("WAYLAND_DISPLAY") });
        QVERIFY(program.waitForLine(QStringLiteral("Меридекс: дисплей не найден"))
                    .contains(QStringLiteral("offscreen")));
        QVERIFY(!program.waitForLine(QStringLiteral("ready")).isEmpty());
        QCOMPARE(program.terminate(), 0);
    }

    void garbageDatabaseIsReportedAndKept()
    {
        TempProgramFolder folder;
        const QByteArray junk = garbage(4096);
        writeAll(folder.file(QStringLiteral("bases.mdb")), junk);
        MeridexProcess program({ QStringLiteral("/ALL_READ") });
        QVERIFY2(
            !program.waitForLine(QStringLiteral("ready")).isEmpty(), qPrintable(program.standardError()));
        // Without a usable database the rest of the creation, the own request included, is skipped.
        QCOMPARE(program.terminate(), 0);
        QVERIFY(!program.pendingLines().join(QLatin1Char('\n')).contains(QStringLiteral("request")));
        QVERIFY2(program.standardError().contains(QStringLiteral("bases.mdb")),
            qPrintable(program.standardError()));
        QCOMPARE(readAll(folder.file(QStringLiteral("bases.mdb"))), junk);
    }

    void garbageSettingsFileGivesDefaults()
    {
        TempProgramFolder folder;
        QByteArray junk = garbage(3000);
        junk += "\n[Main]\nSoundTimeout=" + QByteArray(70000, '9') + "\n[Arc\nArcDay=\xff\xfe\n";
        writeAll(folder.file(QStringLiteral("Meridex.ini")), junk);
        MeridexProcess program;
        QVERIFY2(
            !program.waitForLine(QStringLiteral("ready")).isEmpty(), qPrintable(program.standardError()));
        QCOMPARE(program.terminate(), 0);
        const QByteArray written = readAll(folder.file(QStringLiteral("Meridex.ini")));
        QVERIFY(written.contains("SoundTimeout=5"));
    }

    void unwritableSettingsFileDoesNotKeepTheProgramFromEnding()
    {
        TempProgramFolder folder;
        // A folder in the place of the file: no one, root included, can write it.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Meridex.ini")));
        MeridexProcess program;
        QVERIFY(!program.waitForLine(QStringLiteral("ready")).isEmpty());
        QCOMPARE(program.terminate(), 0);
        QVERIFY2(program.standardError().contains(folder.file(QStringLiteral("Meridex.ini"))),
            qPrintable(program.standardError()));
    }

    void readOnlyProgramFolder()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        TempProgramFolder folder;
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        MeridexProcess program;
        const QString ready = program.waitForLine(QStringLiteral("ready"));
        const int exitCode = program.terminate();
        QFile::setPermissions(
            folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(!ready.isEmpty(), qPrintable(program.standardError()));
        QCOMPARE(exitCode, 0);
        const QString errors = program.standardError();
        QVERIFY2(errors.contains(QStringLiteral("bases.mdb")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("Meridex.ini")), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
