/*
 * Exercises the autostart entry, a desktop file in the user's configuration folder, by enabling
 * and disabling it and by planting file texts of its own for Autostart to judge. Each test builds
 * a TempProgramFolder before anything else, because Autostart::filePath() follows the environment
 * at the moment of the call and would otherwise name the real user's file. An Autostart object
 * holds a program path, and isEnabled() holds only when the file on disk starts exactly that
 * program hidden.
 */
#include "platform/Autostart.h"
#include "platform/Failure.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// A file that cannot be opened gives a null string, so a missing entry fails the text checks of
// the caller.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeAll(const QString& path, const QString& text)
{
    // Opening for writing creates a file but not its folders, so the folder chain comes first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // WriteOnly also truncates, so a later call replaces the whole earlier text.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writtenAndDeleted()
    {
        TempProgramFolder folder;
        const QString expectedFile = folder.root() + QStringLiteral("/config/autostart/Meridex.desktop");
        QCOMPARE(Autostart::filePath(), expectedFile);
        const Autostart autostart(QStringLiteral("/opt/meridex/meridex"));
        QVERIFY(!autostart.isEnabled());
        autostart.disable(); // nothing to delete is no error

        autostart.enable();
        const QString text = readAll(expectedFile);
        // The group header has to be the very first line. The patterns below start and end with a
        // line break, so they match whole lines and not the tail of a longer key such as TryExec.
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/meridex/meridex\" Hide\n")));
        QVERIFY(autostart.isEnabled());
        // Another copy of the program is not this autostart entry.
        QVERIFY(!Autostart(QStringLiteral("/opt/other/meridex")).isEnabled());

        autostart.disable();
        QVERIFY(!QFileInfo::exists(expectedFile));
        QVERIFY(!autostart.isEnabled());
    }

    void homeConfigWithoutXdgConfigHome()
    {
        TempProgramFolder folder;
        // The path is worked out anew on each call, so removing the variable takes effect at once.
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(
            Autostart::filePath(), QDir::homePath() + QStringLiteral("/.config/autostart/Meridex.desktop"));
        // The home folder lies inside the temporary root too, so the fallback path stays within
        // it.
        QVERIFY(Autostart::filePath().startsWith(folder.root()));
    }

    void pathsThatNeedQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("blank") << QStringLiteral("/home/user/Мои программы/meridex");
        QTest::newRow("quote and dollar") << QStringLiteral("/opt/a\"b/$x/meridex");
        QTest::newRow("backslash and backquote") << QStringLiteral("/opt/a\\b/`c`/meridex");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/meridex");
    }

    // Checks the round trip twice: through the file with enable() and isEnabled(), and in memory
    // with execValue() and unescapeValue(). Unescaping leaves inner quotes bare, so
    // /opt/a"b/$x/meridex comes back as "/opt/a"b/$x/meridex" Hide, a text for comparing and not
    // for running.
    void pathsThatNeedQuoting()
    {
        QFETCH(QString, path);
        TempProgramFolder folder;
        const Autostart autostart(path);
        autostart.enable();
        QVERIFY(autostart.isEnabled());
        QCOMPARE(Autostart::unescapeValue(Autostart::execValue(path)),
            QLatin1Char('"') + path + QStringLiteral("\" Hide"));
    }

    void readingIgnoresCaseAndHonoursHidden()
    {
        TempProgramFolder folder;
        const Autostart autostart(QStringLiteral("/opt/Meridex/meridex"));
        // The key is matched by its exact case, so the EXEC line does not displace Exec, while
        // path and Hide word match in any case.
        writeAll(Autostart::filePath(),
            QStringLiteral(
                "[Desktop Entry]\nType=Application\nEXEC=x\nExec=\"/OPT/meridex/MERIDEX\" hide\n"));
        QVERIFY(autostart.isEnabled());
        // Hidden=true turns the entry off although its Exec line matches.
        writeAll(Autostart::filePath(),
            QStringLiteral("[Desktop Entry]\nExec=\"/opt/Meridex/meridex\" Hide\nHidden=true\n"));
        QVERIFY(!autostart.isEnabled());
        writeAll(Autostart::filePath(), QStringLiteral("[Other]\nExec=\"/opt/Meridex/meridex\" Hide\n"));
        QVERIFY(!autostart.isEnabled());
        // The right path without the Hide word is not this entry either.
        writeAll(Autostart::filePath(), QStringLiteral("[Desktop Entry]\nExec=\"/opt/Meridex/meridex\"\n"));
        QVERIFY(!autostart.isEnabled());
    }

    void unwritableFolderNamesTheFile()
    {
        TempProgramFolder folder;
        // A plain file where the folder belongs makes enable() fail even for root, whom
        // permissions would not stop.
        writeAll(folder.root() + QStringLiteral("/config/autostart"), QStringLiteral("not a folder"));
        try {
            Autostart(QStringLiteral("/opt/meridex")).enable();
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(Autostart::filePath()), qPrintable(failure.text()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "TestAutostart.moc"
