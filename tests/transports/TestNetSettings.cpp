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
        QTest::newRow("no file: the defaults") << QByteArray() << 30000 << 60000;
        QTest::newRow("set") << QByteArray("[Main]\r\nNetConnectTimeout=7\r\nNetIdleTimeout=9\r\n") << 7000
                             << 9000;
        QTest::newRow("out of range: the defaults")
            << QByteArray("[Main]\r\nNetConnectTimeout=0\r\nNetIdleTimeout=100000\r\n") << 30000 << 60000;
    }

    void timeoutsOfTheSettingsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, connectMs);
        QFETCH(int, idleMs);
        FormFixture f;
        const QString path = f.folder.file(u"Meridex.ini"_s);
        if (!file.isNull()) {
            QFile ini(path);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(file);
        }
        NetTimeouts::setDefaults({ 1, 1 });
        TMainForm& form = f.open();
        form.LoadSettings();
        QCOMPARE(NetTimeouts::defaults().connectMs, connectMs);
        QCOMPARE(NetTimeouts::defaults().idleMs, idleMs);

        form.SaveSettings();
        const AppSettings saved = SettingsFile(path).read(AppSettings());
        QCOMPARE(saved.net.connectTimeout * 1000, connectMs);
        QCOMPARE(saved.net.idleTimeout * 1000, idleMs);
    }
};

QTEST_MAIN(TestNetSettings)
#include "TestNetSettings.moc"
