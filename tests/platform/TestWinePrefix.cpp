/*
 * Checks the translation of paths between Linux and Windows through a Wine prefix, the choice of
 * the prefix folder and the reading of exported registry text. PrefixFolder builds a prefix with
 * the wanted drive links in a temporary folder. The tables hold relative paths and marks such as
 * <root> or <home>, which the tests fill in, as the real folders are known only at run time. A
 * path no drive can express raises Failure, while an unknown Windows path gives an empty string.
 */
#include "platform/Failure.h"
#include "platform/WinePrefix.h"
#include "platform/WineRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A prefix in a temporary folder whose dosdevices hold the given links ("d:=srv/bases" relative to
// the temporary folder, "z:=/" absolute); no links at all: no dosdevices folder yet.
class PrefixFolder final
{
public:
    explicit PrefixFolder(const QStringList& links)
    {
        QDir root(m_dir.path());
        // Made even without links, because the default drive C: is expected to lead here.
        root.mkpath(u"prefix/drive_c"_s);
        if (links.isEmpty())
            return;
        root.mkpath(u"prefix/dosdevices"_s);
        for (const QString& link : links) {
            const QString letter = link.section(QLatin1Char('='), 0, 0);
            // Everything after the first equals sign: "c:=../drive_c" gives the name "c:" and the
            // target "../drive_c".
            QString target = link.section(QLatin1Char('='), 1);
            // A target beginning with ".." stays as it is, since a link is resolved from the
            // folder it lies in: prefix/dosdevices/../drive_c is prefix/drive_c.
            if (!target.startsWith(QLatin1Char('/')) && !target.startsWith(u".."_s))
                target = path(target);
            // mkpath would resolve ".." from the working directory of the test and make a folder
            // in the wrong place.
            if (!target.startsWith(u".."_s))
                QDir().mkpath(target);
            QFile::link(target, root.filePath(u"prefix/dosdevices/"_s + letter));
        }
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    WinePrefix prefix() const { return WinePrefix(path(u"prefix"_s)); }
    /// The Windows form of the temporary folder through drive Z: (which maps the root folder).
    QString rootOnZ() const
    {
        // The leading slash becomes the backslash after the colon: /tmp/x turns into Z:\tmp\x.
        return u"Z:"_s + QString(m_dir.path()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }

private:
    // The folder is deleted together with this object, so paths taken from it are good only while
    // it lives.
    QTemporaryDir m_dir;
};

// Gives little-endian UTF-16 with a byte order mark, the encoding of registry exports. The low
// byte goes first: the letter U+0422 becomes 22 04.
QByteArray utf16(const QString& text)
{
    QByteArray bytes("\xff\xfe", 2);
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

} // namespace

class TestWinePrefix : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsPath_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QStringList standard { u"c:=../drive_c"_s, u"z:=/"_s };
        QTest::newRow("z: maps the root folder")
            << standard << QStringList {} << u"Торговый дом/ЦБ база"_s << u"<root>\\Торговый дом\\ЦБ база"_s;
        // Without drive links, C: is still taken to be drive_c inside the prefix.
        QTest::newRow("no dosdevices yet: Wine's defaults")
            << QStringList {} << QStringList {} << u"prefix/drive_c/Program Files/1cv7s.exe"_s
            << u"C:\\Program Files\\1cv7s.exe"_s;
        const QStringList withD = standard + QStringList { u"d:=srv/bases"_s };
        // Both Z: and D: reach this file; the drive whose folder lies closest to it is chosen,
        // which gives D:\Склад\1Cv7.DD and not the long path through Z:.
        QTest::newRow("a deeper drive wins")
            << withD << QStringList {} << u"srv/bases/Склад/1Cv7.DD"_s << u"D:\\Склад\\1Cv7.DD"_s;
        // The backslash stays, because "D:" alone means the current folder of that drive in
        // Windows.
        QTest::newRow("the drive's own folder") << withD << QStringList {} << u"srv/bases"_s << u"D:\\"_s;
        // Neither the file nor TempFiles exists, so the translation cannot depend on resolving the
        // whole path on disk.
        QTest::newRow("a file not written yet")
            << withD << QStringList {} << u"srv/bases/TempFiles/2024357.log"_s
            << u"D:\\TempFiles\\2024357.log"_s;
        // By its text the path lies only under Z:; once the link is resolved it is
        // srv/bases/Склад, which D: reaches more closely.
        QTest::newRow("reached through a link, found by the folder itself")
            << withD << QStringList { u"link=srv/bases"_s } << u"link/Склад"_s << u"D:\\Склад"_s;
        // There is no Z: here to catch the rest of the file system. An empty expected value stands
        // for a Failure.
        QTest::newRow("outside every drive") << QStringList { u"c:=../drive_c"_s, u"d:=srv/bases"_s }
                                             << QStringList {} << u"elsewhere/base"_s << QString();
        // Linux allows a colon in a file name, Windows does not, so the path is refused although
        // Z: covers it.
        QTest::newRow("not a Windows name") << standard << QStringList {} << u"bases/a:b"_s << QString();
    }

    void windowsPath()
    {
        QFETCH(QStringList, links);
        QFETCH(QStringList, folders);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const PrefixFolder folder(links);
        // Each entry reads "link=target". The target is already there, made by the constructor as
        // the folder of drive D:.
        for (const QString& extra : folders)
            QFile::link(folder.path(extra.section(QLatin1Char('='), 1)),
                folder.path(extra.section(QLatin1Char('='), 0, 0)));
        const QString local = folder.path(path);
        if (expected.isEmpty()) {
            try {
                const QString wrong = folder.prefix().windowsPath(local);
                QFAIL(qPrintable(u"a path instead of an error: "_s + wrong));
            } catch (const Failure& failure) {
                // The text names the path, so the user sees which one.
                QVERIFY2(failure.text().contains(local), qPrintable(failure.text()));
            }
            return;
        }
        expected.replace(u"<root>"_s, folder.rootOnZ());
        QCOMPARE(folder.prefix().windowsPath(local), expected);
    }

    void localPath_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a drive's path") << u"D:\\Торговля\\"_s << u"srv/bases/Торговля"_s;
        QTest::newRow("forward slashes, small letter") << u"d:/Торговля"_s << u"srv/bases/Торговля"_s;
        // The result has the spelling found on disk, "Торговля/CP", not the one asked for: Linux
        // tells letter case apart, so the path as written would lead nowhere.
        QTest::newRow("other letter case than on disk")
            << u"D:\\ТОРГОВЛЯ\\Cp"_s << u"srv/bases/Торговля/CP"_s;
        QTest::newRow("through z:") << u"<root>\\srv\\bases"_s << u"srv/bases"_s;
        // An unmapped drive and a network path give an empty string and no exception, unlike the
        // opposite direction.
        QTest::newRow("a drive nobody mapped") << u"Q:\\Торговля"_s << QString();
        QTest::newRow("a network path") << u"\\\\server\\share"_s << QString();
    }

    void localPath()
    {
        QFETCH(QString, windows);
        QFETCH(QString, expected);
        const PrefixFolder folder({ u"c:=../drive_c"_s, u"d:=srv/bases"_s, u"z:=/"_s });
        QDir().mkpath(folder.path(u"srv/bases/Торговля/CP"_s));
        // In upper case even the random name of the temporary folder has to be matched against the
        // disk.
        windows.replace(u"<root>"_s, folder.rootOnZ().toUpper());
        // An empty expectation is compared as it is; passed through path it would turn into the
        // temporary folder itself.
        QCOMPARE(folder.prefix().localPath(windows), expected.isEmpty() ? QString() : folder.path(expected));
    }

    void locate_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        // The setting beats the program's location, and the spaces around it are cut off.
        QTest::newRow("the setting wins")
            << u"/srv/wine/drive_c/1Cv77/BIN/1cv7s.exe"_s << u" /opt/префикс "_s << u"/opt/префикс"_s;
        QTest::newRow("the setting in the home folder")
            << u"/srv/wine/drive_c/1Cv77/BIN/1cv7s.exe"_s << u"~/.wine-1c"_s << u"<home>/.wine-1c"_s;
        // The prefix is the folder that contains drive_c, however deep the program lies below it.
        QTest::newRow("above drive_c")
            << u"/srv/wine/drive_c/Program Files/1Cv77/BIN/1cv7s.exe"_s << QString() << u"/srv/wine"_s;
        QTest::newRow("through dosdevices")
            << u"/srv/wine/dosdevices/c:/1Cv77/BIN/1cv7s.exe"_s << QString() << u"/srv/wine"_s;
        QTest::newRow("elsewhere: Wine's default") << u"/opt/1c/1cv7s.exe"_s << QString() << u"<default>"_s;
    }

    void locate()
    {
        QFETCH(QString, program);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("WINEPREFIX");
        // A value from the developer's environment would change the row that expects the default.
        qunsetenv("WINEPREFIX");
        expected.replace(u"<default>"_s, QDir::homePath() + u"/.wine"_s)
            .replace(u"<home>"_s, QDir::homePath());
        QCOMPARE(WinePrefix::locate(program, setting).folder(), expected);
        qputenv("WINEPREFIX", "/var/lib/wine-1c");
        // WINEPREFIX replaces only the default: this holds for the one row where neither the
        // setting nor the program's path names a prefix.
        if (setting.isEmpty() && expected.endsWith(u"/.wine"_s))
            QCOMPARE(WinePrefix::locate(program, setting).folder(), u"/var/lib/wine-1c"_s);
        if (saved.isNull())
            qunsetenv("WINEPREFIX");
        else
            qputenv("WINEPREFIX", saved);
    }

    void parseExportTakesTheTextValuesOfTheKey()
    {
        // Only named text values of the first key may come out: the default value, the dword, the
        // hex value with its continued line and the subkey are all left out. In the file a
        // backslash and a quote are each preceded by a backslash. The second name contains "=" and
        // ";", so a name ends at its closing quote, not at the first equals sign.
        const QString text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                             u"[HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\Titles]\r\n"
                             u"@=\"default\"\r\n"
                             u"\"Z:\\\\srv\\\\Торговый дом\\\\\"=\"Z:_srv_Торговый \\\"дом\\\"\"\r\n"
                             u"\"D:\\\\a=b;c\\\\\"=\"x\\\\y\"\r\n"
                             u"\"count\"=dword:00000002\r\n"
                             u"\"path\"=hex(2):25,00,54,00,\\\r\n  45,00,00,00\r\n"
                             u"\r\n[HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\Titles\\sub]\r\n"
                             u"\"other\"=\"key\"\r\n"_s;
        const WineRegistry::Values expected {
            { u"Z:\\srv\\Торговый дом\\"_s, u"Z:_srv_Торговый \"дом\""_s },
            { u"D:\\a=b;c\\"_s, u"x\\y"_s },
        };
        QCOMPARE(WineRegistry::parseExport(utf16(text)), expected);
        // Empty input means no values, not an error.
        QCOMPARE(WineRegistry::parseExport(QByteArray()), WineRegistry::Values {});
    }
};

QTEST_GUILESS_MAIN(TestWinePrefix)
#include "TestWinePrefix.moc"
