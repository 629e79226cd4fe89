/*
 * Loads the main window's settings from a file built out of each data row and checks the network
 * limits twice: in the shared NetTimeouts defaults after LoadSettings(), and in the file read back
 * after SaveSettings(). The times are seconds in the file and milliseconds in the defaults, so 7
 * becomes 7000. The defaults are overwritten before the load, because a time-out left by an
 * earlier row could otherwise pass for a loaded one.
 */
#include "platform/NetTimeouts.h"
#include "store/SettingsFile.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/main/TMainForm.h"

#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The time-outs of the network sessions come from Meridex.ini when the main window reads it, and
// the window writes them back as it found them.
class TestNetSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeoutsOfTheSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("minSpeed");
        QTest::addColumn<int>("maxLetters");
        // A null array, not merely an empty one, makes the test write no file.
        QTest::newRow("no file: the defaults") << QByteArray() << 30000 << 60000 << 100 << 100000;
        QTest::newRow("set") << QByteArray(
            "[Main]\r\nNetConnectTimeout=7\r\nNetIdleTimeout=9\r\nNetMinSpeed=0\r\n"
            "MailMaxLetters=5\r\n")
                             << 7000 << 9000 << 0 << 5;
        // The expected values equal those without a file, so a bad value is replaced and not
        // clamped: an idle time of 100000 gives 60000 ms.
        QTest::newRow("out of range: the defaults")
            << QByteArray("[Main]\r\nNetConnectTimeout=0\r\nNetIdleTimeout=100000\r\nNetMinSpeed=-3\r\n"
                          "MailMaxLetters=0\r\n")
            << 30000 << 60000 << 100 << 100000;
    }

    void timeoutsOfTheSettingsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, connectMs);
        QFETCH(int, idleMs);
        QFETCH(int, minSpeed);
        QFETCH(int, maxLetters);
        FormFixture f;
        const QString path = f.folder.file(u"Meridex.ini"_s);
        if (!file.isNull()) {
            QFile ini(path);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(file);
        }
        // No row expects 1 ms, so the load has to replace both.
        NetTimeouts::setDefaults({ 1, 1 });
        TMainForm& form = f.open();
        form.LoadSettings();
        QCOMPARE(NetTimeouts::defaults().connectMs, connectMs);
        QCOMPARE(NetTimeouts::defaults().idleMs, idleMs);
        QCOMPARE(NetTimeouts::defaults().minSpeed, minSpeed);
        QCOMPARE(NetTimeouts::defaults().maxLetters, maxLetters);

        form.SaveSettings();
        const AppSettings saved = SettingsFile(path).read(AppSettings());
        QCOMPARE(saved.net.connectTimeout * 1000, connectMs);
        QCOMPARE(saved.net.idleTimeout * 1000, idleMs);
        QCOMPARE(saved.net.minSpeed, minSpeed);
        QCOMPARE(saved.net.mailMaxLetters, maxLetters);
    }
};

QTEST_MAIN(TestNetSettings)
#include "TestNetSettings.moc"
