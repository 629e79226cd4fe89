/*
 * Checks that application settings survive the trip to an INI file and back, byte for byte where
 * the layout matters. The tests take one of two ready sets of settings or raw file bytes, let
 * SettingsFile read or write them in a fresh temporary folder, and compare the outcome. A table of
 * accessors turns each setting into plain text, so data rows can name a setting and its expected
 * value as strings. The rest of the checks cover files in several encodings, damaged files,
 * passwords and writes that fail part-way.
 */
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/IniFile.h"
#include "platform/PasswordProtector.h"
#include "store/SettingsFile.h"
#include "tests/store/ReadOnlyPath.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <utility>

namespace {

// The words match the expected column of the data rows; in the file itself these options stand as
// 1 and 0.
QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Gives one line that a row can spell out, such as "10,20 640x480 max" for a maximized window. The
// minimized mark does not show in the text, so comparisons by this form do not see it.
QString placement(const WindowPlacement& p)
{
    return QStringLiteral("%1,%2 %3x%4%5")
        .arg(p.left)
        .arg(p.top)
        .arg(p.width)
        .arg(p.height)
        .arg(p.maximized ? QStringLiteral(" max") : QString());
}

// {1200, 900, true, 400} becomes "1200x900 max history 400", and without the maximized mark
// "1200x900 history 400".
QString mainForm(const MainFormSize& size)
{
    return QStringLiteral("%1x%2%3 history %4")
        .arg(size.width)
        .arg(size.height)
        .arg(size.maximized ? QStringLiteral(" max") : QString())
        .arg(size.historyHeight);
}

// {150, 80, 90} becomes "150,80,90" and an empty list becomes empty text, so a lost, added or
// swapped column changes the result.
QString widths(const QList<int>& list)
{
    QStringList parts;
    for (int w : list)
        parts << QString::number(w);
    return parts.join(QLatin1Char(','));
}

// Each key of the file with the in-memory value it reads into, in a plain form.
using Field = std::pair<QString, std::function<QString(const AppSettings&)>>;
// The name is a label for looking up an entry and is not split at the slash. Some entries cover
// several keys at once: "HelpForm" stands for the whole section, "Form/GDLV" for all widths of
// that list. The network limits carry a Main label because the file keeps them there, although in
// memory they live in the net part. A new entry needs a row in defaults_data() too, which compares
// the two counts.
QList<Field> fields()
{
    return {
        { QStringLiteral("Form/RBDLV"), [](const AppSettings& s) { return widths(s.rbdlvWidths); } },
        { QStringLiteral("Form/GDLV"), [](const AppSettings& s) { return widths(s.gdlvWidths); } },
        { QStringLiteral("Form/Main"), [](const AppSettings& s) { return mainForm(s.mainForm); } },
        { QStringLiteral("Main/PathTo1C"), [](const AppSettings& s) { return s.main.pathTo1C; } },
        { QStringLiteral("Main/DetailMes"), [](const AppSettings& s) { return flag(s.main.detailMes); } },
        { QStringLiteral("Main/NoClose1C"), [](const AppSettings& s) { return flag(s.main.noClose1C); } },
        { QStringLiteral("Main/MinimizeConf"),
            [](const AppSettings& s) { return flag(s.main.minimizeConf); } },
        { QStringLiteral("Main/ShowConfMsg"), [](const AppSettings& s) { return flag(s.main.showConfMsg); } },
        { QStringLiteral("Main/ConfErrOnlyShow"),
            [](const AppSettings& s) { return flag(s.main.confErrOnlyShow); } },
        { QStringLiteral("Main/AutoOff"), [](const AppSettings& s) { return flag(s.main.autoOff); } },
        { QStringLiteral("Main/ShowInTray"), [](const AppSettings& s) { return flag(s.main.showInTray); } },
        { QStringLiteral("Main/SoundAlert"), [](const AppSettings& s) { return flag(s.main.soundAlert); } },
        { QStringLiteral("Main/SoundTimeout"),
            [](const AppSettings& s) { return QString::number(s.main.soundTimeout); } },
        { QStringLiteral("Main/SoundFilename"), [](const AppSettings& s) { return s.main.soundFilename; } },
        { QStringLiteral("Main/SaveLog"), [](const AppSettings& s) { return flag(s.main.saveLog); } },
        { QStringLiteral("Main/NetConnectTimeout"),
            [](const AppSettings& s) { return QString::number(s.net.connectTimeout); } },
        { QStringLiteral("Main/NetIdleTimeout"),
            [](const AppSettings& s) { return QString::number(s.net.idleTimeout); } },
        { QStringLiteral("Main/ExclusiveWait"),
            [](const AppSettings& s) { return QString::number(s.main.exclusiveWait); } },
        { QStringLiteral("Main/SqlStopCommand"), [](const AppSettings& s) { return s.main.sqlStopCommand; } },
        { QStringLiteral("Main/SqlStartCommand"),
            [](const AppSettings& s) { return s.main.sqlStartCommand; } },
        { QStringLiteral("Main/WinePrefix"), [](const AppSettings& s) { return s.main.winePrefix; } },
        { QStringLiteral("Main/WineCommand"), [](const AppSettings& s) { return s.main.wineCommand; } },
        { QStringLiteral("Main/NetMinSpeed"),
            [](const AppSettings& s) { return QString::number(s.net.minSpeed); } },
        { QStringLiteral("Main/MailMaxLetters"),
            [](const AppSettings& s) { return QString::number(s.net.mailMaxLetters); } },
        { QStringLiteral("Main/HistoryMaxLines"),
            [](const AppSettings& s) { return QString::number(s.main.historyMaxLines); } },
        { QStringLiteral("Arc/ArcDBPath"), [](const AppSettings& s) { return s.arc.dbPath; } },
        { QStringLiteral("Arc/ArcLogin"), [](const AppSettings& s) { return s.arc.login; } },
        { QStringLiteral("Arc/ArcPsw"), [](const AppSettings& s) { return s.arc.password; } },
        { QStringLiteral("Arc/ArcPath"), [](const AppSettings& s) { return s.arc.path; } },
        { QStringLiteral("Arc/ArcDBAuto"), [](const AppSettings& s) { return flag(s.arc.dbAuto); } },
        { QStringLiteral("Arc/ArcDay"), [](const AppSettings& s) { return flag(s.arc.byDay); } },
        { QStringLiteral("Arc/ArcDayType"),
            [](const AppSettings& s) { return QString::number(s.arc.dayType); } },
        { QStringLiteral("Arc/ArcDayTime"),
            [](const AppSettings& s) { return s.arc.dayTime.toString(Qt::ISODate); } },
        { QStringLiteral("Arc/ArcMonthDay"),
            [](const AppSettings& s) { return QString::number(s.arc.monthDay); } },
        { QStringLiteral("Arc/ArcMonthTime"),
            [](const AppSettings& s) { return s.arc.monthTime.toString(Qt::ISODate); } },
        { QStringLiteral("Arc/LastArc"),
            [](const AppSettings& s) {
                // An invalid date-time would turn into empty text; a word of its own lets a row
                // state plainly that no date is expected.
                return s.arc.lastArc.isValid() ? s.arc.lastArc.toString(Qt::ISODate)
                                               : QStringLiteral("never");
            } },
        { QStringLiteral("Arc/ArcKeep"), [](const AppSettings& s) { return QString::number(s.arc.keep); } },
        { QStringLiteral("HelpForm"), [](const AppSettings& s) { return placement(s.helpForm); } },
        { QStringLiteral("ItemEditForm"), [](const AppSettings& s) { return placement(s.itemEditForm); } },
        { QStringLiteral("Alert/Email"), [](const AppSettings& s) { return s.alert.email; } },
        { QStringLiteral("Alert/Host"), [](const AppSettings& s) { return s.alert.host; } },
        { QStringLiteral("Alert/Port"), [](const AppSettings& s) { return QString::number(s.alert.port); } },
        { QStringLiteral("Alert/TLS"), [](const AppSettings& s) { return QString::number(s.alert.tls); } },
        { QStringLiteral("Alert/Login"), [](const AppSettings& s) { return s.alert.login; } },
        { QStringLiteral("Alert/Psw"), [](const AppSettings& s) { return s.alert.password; } },
        { QStringLiteral("Alert/OnError"), [](const AppSettings& s) { return flag(s.alert.onError); } },
    };
}

// Every yes/no option, so that each can be set apart from all the others.
using Flag = std::pair<QString, std::function<bool&(AppSettings&)>>;
// The accessors hand out a reference, so one call serves to read an option and to change it in
// place. Each lambda must spell out its bool& result: left to deduction it would return a copy,
// which cannot bind to the reference.
QList<Flag> flags()
{
    return {
        { QStringLiteral("DetailMes"), [](AppSettings& s) -> bool& { return s.main.detailMes; } },
        { QStringLiteral("NoClose1C"), [](AppSettings& s) -> bool& { return s.main.noClose1C; } },
        { QStringLiteral("MinimizeConf"), [](AppSettings& s) -> bool& { return s.main.minimizeConf; } },
        { QStringLiteral("ShowConfMsg"), [](AppSettings& s) -> bool& { return s.main.showConfMsg; } },
        { QStringLiteral("ConfErrOnlyShow"), [](AppSettings& s) -> bool& { return s.main.confErrOnlyShow; } },
        { QStringLiteral("AutoOff"), [](AppSettings& s) -> bool& { return s.main.autoOff; } },
        { QStringLiteral("ShowInTray"), [](AppSettings& s) -> bool& { return s.main.showInTray; } },
        { QStringLiteral("SoundAlert"), [](AppSettings& s) -> bool& { return s.main.soundAlert; } },
        { QStringLiteral("SaveLog"), [](AppSettings& s) -> bool& { return s.main.saveLog; } },
        { QStringLiteral("ArcDBAuto"), [](AppSettings& s) -> bool& { return s.arc.dbAuto; } },
        { QStringLiteral("ArcDay"), [](AppSettings& s) -> bool& { return s.arc.byDay; } },
        { QStringLiteral("OnError"), [](AppSettings& s) -> bool& { return s.alert.onError; } },
    };
}

// Searches the table from its start, building it anew for each call, and returns the text form of
// the first entry with that name. The name has to match exactly, case included.
QString fieldValue(const AppSettings& settings, const QString& name)
{
    for (const Field& field : fields()) {
        if (field.first == name)
            return field.second(settings);
    }
    // A mistyped name is a mistake in the test data, so it stops the whole run instead of counting
    // as one failed row. qFatal does not return, which is why no value follows.
    qFatal("no field %s", qPrintable(name));
}

// What the main window passes in: its current column widths and window placements.
AppSettings windowDefaults()
{
    // Whatever is not set here keeps the value AppSettings gives it on construction;
    // defaults_data() lists those too.
    AppSettings d;
    // The widths all differ, so columns read in the wrong order would show.
    d.rbdlvWidths = { 150, 80, 90, 110, 60 };
    d.gdlvWidths = { 200, 70 };
    d.mainForm = { 640, 560, false, 120 };
    // The help window is maximized here on purpose: a reader that copied this mark when State is
    // absent would give "10,20 640x480 max" and fail the row that expects no "max".
    d.helpForm = { 10, 20, 640, 480, true, false };
    d.itemEditForm = { 30, 40, 300, 200, false, false };
    return d;
}

// Each setting differs here from what windowDefaults() holds, so a key that is skipped on writing
// or reading cannot pass unnoticed. Many values sit at an end of their range, such as port 65535
// or day 31, and the texts mix Cyrillic, quotes, equals signs and semicolons.
AppSettings everythingChanged()
{
    AppSettings s;
    // The seven widths run from 1 to 7 across both lists, which makes the order of the numbered
    // keys visible in the written file.
    s.rbdlvWidths = { 1, 2, 3, 4, 5 };
    s.gdlvWidths = { 6, 7 };
    s.mainForm = { 1200, 900, true, 400 };
    s.main.pathTo1C = QStringLiteral("/opt/1С Предприятие/1cv7.exe");
    s.main.detailMes = true;
    s.main.noClose1C = true;
    s.main.minimizeConf = true;
    s.main.showConfMsg = true;
    s.main.confErrOnlyShow = true;
    s.main.autoOff = true;
    s.main.showInTray = false;
    s.main.soundAlert = false;
    s.main.soundTimeout = 99999;
    s.main.soundFilename = QStringLiteral("звук.wav");
    s.main.saveLog = true;
    s.net.connectTimeout = 3600;
    s.net.idleTimeout = 1;
    s.main.exclusiveWait = 0;
    s.main.sqlStopCommand = QStringLiteral("/usr/local/bin/sql-ctl stop \"основной\"");
    // An empty command where the default is not empty: it has to be written as a key without a
    // value and read back as empty, not as the default command.
    s.main.sqlStartCommand = QString();
    s.main.winePrefix = QStringLiteral("/srv/wine 1С");
    s.main.wineCommand = QStringLiteral("/opt/wine-staging/bin/wine");
    s.net.minSpeed = 0;
    // The largest value a 32-bit int can hold, so any step that adds to it or narrows it would
    // show.
    s.net.mailMaxLetters = 2147483647;
    s.main.historyMaxLines = 250;
    s.arc.dbPath = QStringLiteral("/базы/Торговля");
    s.arc.login = QStringLiteral("Администратор");
    s.arc.password = QStringLiteral("пароль \"с\" = ;");
    s.arc.path = QStringLiteral("/архив/");
    s.arc.dbAuto = true;
    s.arc.byDay = false;
    s.arc.dayType = 7;
    s.arc.dayTime = QTime(23, 59, 58);
    s.arc.monthDay = 31;
    s.arc.monthTime = QTime(1, 2, 3);
    // A leap day, with day, month, hour, minute and second all different, so parts swapped in the
    // text form would give another date or none.
    s.arc.lastArc = QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15));
    s.arc.keep = 14;
    // A negative left edge is a real position, for instance on a screen to the left of the main
    // one, and must not be cut to zero. Both windows are in the normal state because the position
    // of a maximized one would not be written.
    s.helpForm = { -5, 7, 800, 600, false, false };
    s.itemEditForm = { 11, 12, 13, 14, false, false };
    s.alert.email = QStringLiteral("admin@пример.рф");
    s.alert.host = QStringLiteral("smtp.example.org");
    s.alert.port = 65535;
    s.alert.tls = AlertOptions::StartTls;
    s.alert.login = QStringLiteral("почта");
    s.alert.password = QStringLiteral("тайна = ;\"");
    s.alert.onError = true;
    return s;
}

// A file that cannot be opened gives the same empty result as an empty file. Where that difference
// matters, the test also looks at the list of files in the folder.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the bytes down exactly as given: without text mode no line end is converted, which the rows
// with a lone CR or LF rely on. The file is closed on return, so the reader that follows sees all
// of it. A failed check here marks the test as failed but leaves only this helper; the caller goes
// on.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The source holds its letters as UTF-8, while the files here mostly hold one byte per letter, so
// expected bytes with Cyrillic in them have to pass through this.
QByteArray cp(const char* utf8)
{
    return CodePage::encode(QString::fromUtf8(utf8));
}

} // namespace

// Lets AppSettings be the type of a data column, as roundTripsEveryKey_data() needs. The macro
// specializes a Qt template and so must stay outside the unnamed namespace.
Q_DECLARE_METATYPE(AppSettings)

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the function with the _data ending first and then runs defaults() once for
    // each row added here.
    void defaults_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const QList<std::pair<const char*, QString>> rows {
            { "Form/RBDLV", QStringLiteral("150,80,90,110,60") },
            { "Form/GDLV", QStringLiteral("200,70") },
            { "Form/Main", QStringLiteral("640x560 history 120") },
            { "Main/PathTo1C", QString() },
            { "Main/DetailMes", QStringLiteral("false") },
            { "Main/NoClose1C", QStringLiteral("false") },
            { "Main/MinimizeConf", QStringLiteral("false") },
            { "Main/ShowConfMsg", QStringLiteral("false") },
            { "Main/ConfErrOnlyShow", QStringLiteral("false") },
            { "Main/AutoOff", QStringLiteral("false") },
            { "Main/ShowInTray", QStringLiteral("true") },
            { "Main/SoundAlert", QStringLiteral("true") },
            { "Main/SoundTimeout", QStringLiteral("5") },
            { "Main/SoundFilename", QStringLiteral("default.wav") },
            { "Main/SaveLog", QStringLiteral("false") },
            { "Main/NetConnectTimeout", QStringLiteral("30") },
            { "Main/NetIdleTimeout", QStringLiteral("60") },
            { "Main/ExclusiveWait", QStringLiteral("120") },
            { "Main/SqlStopCommand", QStringLiteral("systemctl stop mssql-server") },
            { "Main/SqlStartCommand", QStringLiteral("systemctl start mssql-server") },
            { "Main/WinePrefix", QString() },
            { "Main/WineCommand", QStringLiteral("wine") },
            { "Main/NetMinSpeed", QStringLiteral("100") },
            { "Main/MailMaxLetters", QStringLiteral("100000") },
            { "Main/HistoryMaxLines", QStringLiteral("100000") },
            { "Arc/ArcDBPath", QString() },
            { "Arc/ArcLogin", QString() },
            { "Arc/ArcPsw", QString() },
            { "Arc/ArcPath", QStringLiteral("<home>/") },
            { "Arc/ArcDBAuto", QStringLiteral("false") },
            { "Arc/ArcDay", QStringLiteral("true") },
            { "Arc/ArcDayType", QStringLiteral("0") },
            { "Arc/ArcDayTime", QStringLiteral("00:00:00") },
            { "Arc/ArcMonthDay", QStringLiteral("1") },
            { "Arc/ArcMonthTime", QStringLiteral("00:00:00") },
            { "Arc/LastArc", QStringLiteral("never") },
            { "Arc/ArcKeep", QStringLiteral("0") },
            // The placement comes from the window; State defaults to NORMAL whatever the window is.
            { "HelpForm", QStringLiteral("10,20 640x480") },
            { "ItemEditForm", QStringLiteral("30,40 300x200") },
            { "Alert/Email", QString() },
            { "Alert/Host", QString() },
            { "Alert/Port", QStringLiteral("25") },
            { "Alert/TLS", QStringLiteral("0") },
            { "Alert/Login", QString() },
            { "Alert/Psw", QString() },
            { "Alert/OnError", QStringLiteral("false") },
        };
        // Guards against a setting added to fields() without its default being stated here. Only
        // the numbers are compared; a row with a wrong name is caught later, when fieldValue()
        // fails to find it.
        QCOMPARE(qsizetype(rows.size()), fields().size());
        for (const auto& [field, expected] : rows)
            QTest::newRow(field) << QString::fromLatin1(field) << expected;
    }

    // Reads four different files for each row and expects the same default from all of them, so
    // absent, empty and unusable input are held to one rule.
    void defaults()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        // The home folder differs between machines, so the row for the archive path carries a mark
        // that is filled in at run time; the other rows have no such mark and stay as they are.
        expected.replace(QLatin1String("<home>"), QDir::homePath());

        // A missing file, an empty one, bare sections and values that do not parse all read as defaults.
        const QByteArray unparsable
            = "[Form]\r\nRBDLV_0=wide\r\nGDLV_1=\r\nWidth=0\r\nHeight=100001\r\nState=maximized\r\n"
              "HistoryHeight=-4\r\n[Main]\r\nDetailMes=yes\r\n"
              "ShowInTray=true\r\nSoundTimeout=five\r\nSoundAlert=-\r\nNetConnectTimeout="
              "0x10\r\nNetIdleTimeout="
              "99999999999\r\nExclusiveWait=soon\r\nNetMinSpeed=-1\r\nMailMaxLetters=0\r\nHistoryMaxLines="
              "0\r\n[Arc]\r\nArcDay="
              "\r\n"
              "ArcDayType=8th\r\nArcDayTime=25:00:00\r\nArcMonthDay=3 2\r\nArcMonthTime=noon\r\n"
              "LastArc=31.02.2024 10:00:00\r\nArcPsw=mxp1:broken\r\nArcKeep=all\r\n[HelpForm]\r\n"
              "Left=x\r\nTop=1.5\r\nWidth=\r\nHeight=9999999999\r\nState=\r\n"
              "[Alert]\r\nPort=smtp\r\nTLS=yes\r\nPsw=mxp1:broken\r\nOnError=on\r\n";
        // A null array stands for no file at all, an empty one for a file of zero bytes. The last
        // file also holds numbers that parse but lie out of range, and those give the default as
        // well: NetMinSpeed=-1 reads as 100 and MailMaxLetters=0 as 100000. 31.02.2024 is no date,
        // so LastArc reads as "never", and a password of "mxp1:broken" reads as empty, not as that
        // text.
        for (const QByteArray& file :
            { QByteArray(), QByteArray(""), QByteArray("[Form]\r\n[Main]\r\n[Arc]\r\n"), unparsable }) {
            // All passes share one path, so the file of the pass before has to go first; otherwise
            // the pass without a file would depend on its place in the list.
            QFile::remove(path);
            // The test is for null, not for empty: QByteArray("") is empty but not null and must
            // still create its zero-byte file.
            if (!file.isNull())
                write(path, file);
            const AppSettings read = SettingsFile(path).read(windowDefaults());
            // The message carries the bytes of the file, since the row name alone does not tell
            // which of the four inputs failed.
            QVERIFY2(fieldValue(read, field) == expected,
                qPrintable(
                    QStringLiteral("%1 from %2").arg(fieldValue(read, field), QString::fromLatin1(file))));
        }
    }

    // Writes where no file exists yet and compares the whole result, so the order of sections and
    // keys, the line ends and the text form of each value are all fixed by this test. The two
    // passwords are replaced by a mark first, because the test checks only that they are
    // protected, not what the protected text is.
    void writesEveryKeyInOrder()
    {
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        SettingsFile(path).write(everythingChanged());

        QByteArray bytes = contents(path);
        const qsizetype psw = bytes.indexOf("ArcPsw=");
        QVERIFY(psw > 0);
        // The search starts at the key, so this is the end of the password's own line. The key
        // with its equals sign is 7 characters long, which gives both the start of the value and
        // the amount taken off its length.
        const qsizetype end = bytes.indexOf("\r\n", psw);
        const QString stored = QString::fromLatin1(bytes.mid(psw + 7, end - psw - 7));
        QVERIFY(PasswordProtector::isProtected(stored));
        bytes.replace(psw, end - psw, "ArcPsw=<protected>");
        // The line end in front ties the match to a key that begins its line. A search for "Psw="
        // alone would stop inside "ArcPsw=", which comes earlier. Looking only after the first
        // replacement keeps the position right, as that replacement moves all that follows.
        const qsizetype alertPsw = bytes.indexOf("\r\nPsw=");
        QVERIFY(alertPsw > 0);
        // The match itself begins with a line end, so the search for the next one starts 2 bytes
        // further on; without that it would find the same place again. The value starts 6 bytes
        // in: 2 for the line end and 4 for "Psw=".
        const qsizetype alertEnd = bytes.indexOf("\r\n", alertPsw + 2);
        QVERIFY(PasswordProtector::isProtected(
            QString::fromLatin1(bytes.mid(alertPsw + 6, alertEnd - alertPsw - 6))));
        bytes.replace(alertPsw, alertEnd - alertPsw, "\r\nPsw=<protected>");

        // Options stand as 1 or 0, the date as 29.02.2024 13:14:15, the encryption choice as its
        // number 2, and the empty command as a key with nothing after the equals sign. A new file
        // takes its Cyrillic text in Windows-1251, hence cp() around those values.
        const QByteArray expected
            = "[Form]\r\nRBDLV_0=1\r\nRBDLV_1=2\r\nRBDLV_2=3\r\nRBDLV_3=4\r\nRBDLV_4=5\r\n"
              "GDLV_0=6\r\nGDLV_1=7\r\nWidth=1200\r\nHeight=900\r\nState=MAXIMIZED\r\nHistoryHeight=400\r\n"
              "[Main]\r\nPathTo1C="
            + cp("/opt/1С Предприятие/1cv7.exe")
            + "\r\nDetailMes=1\r\nNoClose1C=1\r\nMinimizeConf=1\r\nShowConfMsg=1\r\nConfErrOnlyShow=1\r\n"
              "AutoOff=1\r\nShowInTray=0\r\nSoundAlert=0\r\nSoundTimeout=99999\r\nSoundFilename="
            + cp("звук.wav")
            + "\r\nSaveLog=1\r\nNetConnectTimeout=3600\r\nNetIdleTimeout=1\r\n"
              "ExclusiveWait=0\r\nSqlStopCommand="
            + cp("/usr/local/bin/sql-ctl stop \"основной\"")
            + "\r\nSqlStartCommand=\r\nWinePrefix=" + cp("/srv/wine 1С")
            + "\r\nWineCommand=/opt/wine-staging/bin/wine\r\nNetMinSpeed=0\r\nMailMaxLetters=2147483647\r\n"
              "HistoryMaxLines=250\r\n[Arc]\r\nArcDBPath="
            + cp("/базы/Торговля") + "\r\nArcLogin=" + cp("Администратор")
            + "\r\nArcPsw=<protected>\r\nArcPath=" + cp("/архив/")
            + "\r\nArcDBAuto=1\r\nArcDay=0\r\nArcDayType=7\r\nArcDayTime=23:59:58\r\nArcMonthDay=31\r\n"
              "ArcMonthTime=01:02:03\r\nLastArc=29.02.2024 13:14:15\r\nArcKeep=14\r\n"
              "[HelpForm]\r\nLeft=-5\r\nTop=7\r\nWidth=800\r\nHeight=600\r\nState=NORMAL\r\n"
              "[ItemEditForm]\r\nLeft=11\r\nTop=12\r\nWidth=13\r\nHeight=14\r\nState=NORMAL\r\n"
              "[Alert]\r\nEmail="
            + cp("admin@пример.рф") + "\r\nHost=smtp.example.org\r\nPort=65535\r\nTLS=2\r\nLogin="
            + cp("почта") + "\r\nPsw=<protected>\r\nOnError=1\r\n";
        QCOMPARE(bytes, expected);
    }

    // Each row pairs what is written with what the reader is given to start from. The two differ,
    // so a value that was merely carried over from the starting set does not pass for one read
    // from the file.
    void roundTripsEveryKey_data()
    {
        QTest::addColumn<AppSettings>("written");
        QTest::addColumn<AppSettings>("readOver"); // what the reader starts from
        AppSettings plain = windowDefaults();
        // A maximized window writes its state but not its position. Left maximized, the help form
        // would come back with the position the reader started from, -5,7 800x600, instead of
        // 10,20 640x480.
        plain.helpForm.maximized = false;
        QTest::newRow("every key changed") << everythingChanged() << windowDefaults();
        QTest::newRow("every key at its default") << plain << everythingChanged();
        // Two options that hold the same value would pass even when written under each other's key.
        for (const Flag& flag : flags()) {
            AppSettings one = plain;
            // The accessor returns a reference into this copy, so the assignment turns over just
            // the one option and leaves "plain" as it was for the next row.
            flag.second(one) = !flag.second(one);
            QTest::newRow(qPrintable(QStringLiteral("only %1 changed").arg(flag.first))) << one << plain;
        }
    }

    // Uses two separate SettingsFile objects, so nothing but the file can carry values from the
    // writer to the reader. The sets are then compared by their text forms, one setting at a time.
    void roundTripsEveryKey()
    {
        QFETCH(AppSettings, written);
        QFETCH(AppSettings, readOver);
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        SettingsFile(path).write(written);
        const AppSettings read = SettingsFile(path).read(readOver);
        for (const Field& field : fields())
            QCOMPARE(field.second(read), field.second(written));
    }

    // Each row holds a tiny file, the one setting to look at and the text expected for it. Where
    // it can, a row expects something other than the default, since a value that was ignored would
    // otherwise look right.
    void valueForms_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("boolean 1") << QByteArray("[Main]\r\nDetailMes=1") << QStringLiteral("Main/DetailMes")
                                   << QStringLiteral("true");
        // Together with the row for 7 this fixes the rule that a number other than zero means yes,
        // not just 1.
        QTest::newRow("boolean -1") << QByteArray("[Main]\r\nDetailMes=-1")
                                    << QStringLiteral("Main/DetailMes") << QStringLiteral("true");
        QTest::newRow("boolean 7") << QByteArray("[Main]\r\nDetailMes=7") << QStringLiteral("Main/DetailMes")
                                   << QStringLiteral("true");
        // Uses an option that is on by default, so "false" can come only from the file.
        QTest::newRow("boolean 0") << QByteArray("[Main]\r\nShowInTray=0")
                                   << QStringLiteral("Main/ShowInTray") << QStringLiteral("false");
        // The word is not a number, so it counts as unreadable and the default, which is on,
        // stays. A reader that understood words would give "false" here.
        QTest::newRow("boolean text") << QByteArray("[Main]\r\nShowInTray=false")
                                      << QStringLiteral("Main/ShowInTray") << QStringLiteral("true");
        // Blanks on both sides of a number are dropped before it is parsed.
        QTest::newRow("integer") << QByteArray("[Main]\r\nSoundTimeout= 12 ")
                                 << QStringLiteral("Main/SoundTimeout") << QStringLiteral("12");
        // A number outside a control's range takes the nearest end of it, as the control would.
        QTest::newRow("integer above range")
            << QByteArray("[Main]\r\nSoundTimeout=100000") << QStringLiteral("Main/SoundTimeout")
            << QStringLiteral("99999");
        // The range of this control starts at 1, so 0 is raised to 1; it does not fall back to the
        // default of 5.
        QTest::newRow("integer below range") << QByteArray("[Main]\r\nSoundTimeout=0")
                                             << QStringLiteral("Main/SoundTimeout") << QStringLiteral("1");
        QTest::newRow("day of month 32") << QByteArray("[Arc]\r\nArcMonthDay=32")
                                         << QStringLiteral("Arc/ArcMonthDay") << QStringLiteral("31");
        QTest::newRow("day of month 0") << QByteArray("[Arc]\r\nArcMonthDay=0")
                                        << QStringLiteral("Arc/ArcMonthDay") << QStringLiteral("1");
        // The day type runs from 0 to 7, so 9 is lowered to 7 and, in the next row, -1 is raised
        // to 0.
        QTest::newRow("weekday 9") << QByteArray("[Arc]\r\nArcDayType=9") << QStringLiteral("Arc/ArcDayType")
                                   << QStringLiteral("7");
        QTest::newRow("weekday -1") << QByteArray("[Arc]\r\nArcDayType=-1")
                                    << QStringLiteral("Arc/ArcDayType") << QStringLiteral("0");
        QTest::newRow("time-out in seconds") << QByteArray("[Main]\r\nNetIdleTimeout=15")
                                             << QStringLiteral("Main/NetIdleTimeout") << QStringLiteral("15");
        // No control shows the time-outs: one out of its range is a mistake, and the default is safer.
        QTest::newRow("exclusive pause at its limit")
            << QByteArray("[Main]\r\nExclusiveWait=3600") << QStringLiteral("Main/ExclusiveWait")
            << QStringLiteral("3600");
        // One above the limit gives 120, the default, and not 3600 as the nearest end would be.
        // Together with the row above it this places the limit exactly.
        QTest::newRow("exclusive pause beyond its limit")
            << QByteArray("[Main]\r\nExclusiveWait=3601") << QStringLiteral("Main/ExclusiveWait")
            << QStringLiteral("120");
        QTest::newRow("time-out of a minus")
            << QByteArray("[Main]\r\nNetConnectTimeout=-5") << QStringLiteral("Main/NetConnectTimeout")
            << QStringLiteral("30");
        QTest::newRow("time-out above an hour")
            << QByteArray("[Main]\r\nNetIdleTimeout=86400") << QStringLiteral("Main/NetIdleTimeout")
            << QStringLiteral("60");
        // What is no number at all, or too long to be one, gives the default.
        QTest::newRow("integer of twenty digits")
            << QByteArray("[Main]\r\nSoundTimeout=99999999999999999999")
            << QStringLiteral("Main/SoundTimeout") << QStringLiteral("5");
        QTest::newRow("integer as text") << QByteArray("[Arc]\r\nArcMonthDay=first")
                                         << QStringLiteral("Arc/ArcMonthDay") << QStringLiteral("1");
        // The line is split at its first equals sign, later ones belong to the value, and a
        // semicolon inside a value does not begin a comment.
        QTest::newRow("text kept as typed")
            << QByteArray("[Main]\r\nSoundFilename=a = b ; c") << QStringLiteral("Main/SoundFilename")
            << QStringLiteral("a = b ; c");
        // Blanks at the ends of a value are normally dropped; a pair of quotes around it protects
        // them and is itself taken off.
        QTest::newRow("quotes removed") << QByteArray("[Main]\r\nPathTo1C=\" /x y/ \"")
                                        << QStringLiteral("Main/PathTo1C") << QStringLiteral(" /x y/ ");
        QTest::newRow("Windows-1251") << QByteArray("[Arc]\r\nArcLogin=") + cp("Бухгалтер")
                                      << QStringLiteral("Arc/ArcLogin") << QStringLiteral("Бухгалтер");
        QTest::newRow("time of Delphi") << QByteArray("[Arc]\r\nArcDayTime=7:05:09")
                                        << QStringLiteral("Arc/ArcDayTime") << QStringLiteral("07:05:09");
        // Seconds left out count as zero. An hour of one digit is accepted here as in the row
        // before.
        QTest::newRow("time without seconds")
            << QByteArray("[Arc]\r\nArcDayTime=7:05") << QStringLiteral("Arc/ArcDayTime")
            << QStringLiteral("07:05:00");
        QTest::newRow("date-time") << QByteArray("[Arc]\r\nLastArc=05.03.2024 07:04:09")
                                   << QStringLiteral("Arc/LastArc") << QStringLiteral("2024-03-05T07:04:09");
        QTest::newRow("date-time of Delphi")
            << QByteArray("[Arc]\r\nLastArc=5.3.2024 7:04:09") << QStringLiteral("Arc/LastArc")
            << QStringLiteral("2024-03-05T07:04:09");
        // Delphi leaves the time out of the text when it is exactly midnight, so a bare date means
        // 00:00:00.
        QTest::newRow("date-time at midnight")
            << QByteArray("[Arc]\r\nLastArc=05.03.2024") << QStringLiteral("Arc/LastArc")
            << QStringLiteral("2024-03-05T00:00:00");
        // 30.12.1899 is day zero of Delphi's TDateTime, the value of a date that was not set, so
        // it reads as no date at all.
        QTest::newRow("zero date-time") << QByteArray("[Arc]\r\nLastArc=30.12.1899")
                                        << QStringLiteral("Arc/LastArc") << QStringLiteral("never");
        QTest::newRow("archives kept")
            << QByteArray("[Arc]\r\nArcKeep=30") << QStringLiteral("Arc/ArcKeep") << QStringLiteral("30");
        // Above the range the nearest end applies here too: 10000 becomes 9999, not the default of
        // 0.
        QTest::newRow("archives kept above range") << QByteArray("[Arc]\r\nArcKeep=10000")
                                                   << QStringLiteral("Arc/ArcKeep") << QStringLiteral("9999");
        QTest::newRow("ISO date-time")
            << QByteArray("[Arc]\r\nLastArc=2024-03-05T07:04:09") << QStringLiteral("Arc/LastArc")
            << QStringLiteral("2024-03-05T07:04:09");

        // Sections and keys without regard to case, blanks around them, any line ends.
        QTest::newRow("lower case") << QByteArray("[main]\r\npathto1c=/a") << QStringLiteral("Main/PathTo1C")
                                    << QStringLiteral("/a");
        QTest::newRow("upper case, blanks") << QByteArray("  [ MAIN ]  \r\n  PATHTO1C  =  /a  ")
                                            << QStringLiteral("Main/PathTo1C") << QStringLiteral("/a");
        // The last line counts although nothing ends it, and the unknown key X before it is passed
        // over.
        QTest::newRow("LF only, no final line end")
            << QByteArray("[Main]\nX=1\nPathTo1C=/a") << QStringLiteral("Main/PathTo1C")
            << QStringLiteral("/a");
        // A lone CR ends a line as well; if it did not, the section and its key would run together
        // into one line.
        QTest::newRow("CR only") << QByteArray("[Main]\rPathTo1C=/a\r") << QStringLiteral("Main/PathTo1C")
                                 << QStringLiteral("/a");
        // A key given twice keeps the value met first, so /b is ignored.
        QTest::newRow("first key wins") << QByteArray("[Main]\r\nPathTo1C=/a\r\nPathTo1C=/b")
                                        << QStringLiteral("Main/PathTo1C") << QStringLiteral("/a");
        // DetailMes stands only in the second section of that name, which differs just in case.
        // The expected "false" shows that such sections are not merged: the later one is left out
        // as a whole.
        QTest::newRow("first section wins")
            << QByteArray("[Main]\r\nPathTo1C=/a\r\n[Arc]\r\n[MAIN]\r\nPathTo1C=/b\r\nDetailMes=1")
            << QStringLiteral("Main/DetailMes") << QStringLiteral("false");
        QTest::newRow("comment") << QByteArray("[Main]\r\n;PathTo1C=/b\r\nPathTo1C=/a")
                                 << QStringLiteral("Main/PathTo1C") << QStringLiteral("/a");
        // A key above the first section header belongs to no section, so it does not reach Main
        // even though Main follows right after it.
        QTest::newRow("key before any section")
            << QByteArray("PathTo1C=/b\r\n[Main]") << QStringLiteral("Main/PathTo1C") << QStringLiteral("");
        QTest::newRow("other section")
            << QByteArray("[Arc]\r\nPathTo1C=/b") << QStringLiteral("Main/PathTo1C") << QStringLiteral("");

        // With only State in the file, position and size come from windowDefaults(), hence 10,20
        // 640x480.
        QTest::newRow("State MAXIMIZED") << QByteArray("[HelpForm]\r\nState=MAXIMIZED")
                                         << QStringLiteral("HelpForm") << QStringLiteral("10,20 640x480 max");
        QTest::newRow("State with blanks")
            << QByteArray("[HelpForm]\r\nState = MAXIMIZED ") << QStringLiteral("HelpForm")
            << QStringLiteral("10,20 640x480 max");
        // Names of sections and keys disregard case, but this value does not: just MAXIMIZED in
        // capitals counts, and other spellings mean the normal state. The next row adds a key in
        // lower case to show the difference.
        QTest::newRow("State maximized") << QByteArray("[HelpForm]\r\nState=maximized")
                                         << QStringLiteral("HelpForm") << QStringLiteral("10,20 640x480");
        QTest::newRow("State Maximized") << QByteArray("[HelpForm]\r\nstate=Maximized")
                                         << QStringLiteral("HelpForm") << QStringLiteral("10,20 640x480");
        QTest::newRow("placement") << QByteArray(
            "[itemeditform]\r\nLeft=-3\r\nTop=4\r\nWidth=5\r\nHeight=6\r\n"
            "State=MAXIMIZED") << QStringLiteral("ItemEditForm")
                                   << QStringLiteral("-3,4 5x6 max");
    }

    // The file is put down as raw bytes and not through SettingsFile, so the reader is tested on
    // forms its own writer would not produce.
    void valueForms()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        write(path, file);
        QCOMPARE(fieldValue(SettingsFile(path).read(windowDefaults()), field), expected);
    }

    // The last column says what the file should hold after a write over 10,20 30x40 in the normal
    // state: the new placement in the first row, the old one in the others.
    void placementWrittenOnlyWhenNormal_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("normal") << false << false << 500 << QStringLiteral("1,2 500x400");
        // Only the state changes. The bounds of a maximized window fill the screen, so storing
        // them would lose the size to return to.
        QTest::newRow("maximized") << true << false << 500 << QStringLiteral("10,20 30x40 max");
        // A minimized window is stored as normal with its old placement, so the next start does
        // not open it hidden.
        QTest::newRow("minimized") << false << true << 500 << QStringLiteral("10,20 30x40");
        // A width of 0 means the size is not known, and then the whole placement stays as it was,
        // position included.
        QTest::newRow("size unknown") << false << false << 0 << QStringLiteral("10,20 30x40");
    }

    void placementWrittenOnlyWhenNormal()
    {
        QFETCH(bool, maximized);
        QFETCH(bool, minimized);
        QFETCH(int, width);
        QFETCH(QString, readBack);
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        write(path, "[HelpForm]\r\nLeft=10\r\nTop=20\r\nWidth=30\r\nHeight=40\r\nState=NORMAL\r\n");

        AppSettings settings = windowDefaults();
        // The new values 1, 2 and 400 all differ from those in the file, so a mix of old and new
        // would show in the text.
        settings.helpForm = { 1, 2, width, 400, maximized, minimized };
        SettingsFile(path).write(settings);
        // Reading starts from plain AppSettings, not from the window values, so the placement
        // compared next has to come from the file.
        const AppSettings read = SettingsFile(path).read(AppSettings());
        QCOMPARE(placement(read.helpForm), readBack);
        // HelpForm, ItemEditForm and the main window's own in Form.
        QCOMPARE(contents(path).count("State="), 3);
    }

    // A window nobody saw (a service's, a start without a display) knows no size: the file keeps the
    // last one, maximised or not, and an unknown placement adds no keys.
    void mainFormSizeKeptWhenUnknown()
    {
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        write(path, "[Form]\r\nWidth=900\r\nHeight=700\r\nState=MAXIMIZED\r\nHistoryHeight=300\r\n");
        AppSettings settings = windowDefaults();
        // The mark here says not maximized, yet the file must keep MAXIMIZED: with an unknown size
        // neither the state nor the history height is trusted.
        settings.mainForm = { 0, 0, false, 0 };
        settings.helpForm = {};
        settings.itemEditForm = {};
        SettingsFile(path).write(settings);
        QCOMPARE(mainForm(SettingsFile(path).read(AppSettings()).mainForm),
            QStringLiteral("900x700 max history 300"));
        const QByteArray written = contents(path);
        QVERIFY2(!written.contains("HelpForm") && !written.contains("ItemEditForm"), written.constData());
        // The one State left is the main window's own in Form; the two windows without a size
        // added none.
        QCOMPARE(written.count("State="), 1);
    }

    // A file edited by hand is read, one setting is changed, and the whole set is written back.
    // What SettingsFile does not know has to come through unchanged: comments, unknown keys and
    // sections, undecodable bytes and a line of 2 MiB.
    void rewriteKeepsTheRestOfTheFile()
    {
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        const QByteArray overlong = "Note=" + QByteArray(2 * 1024 * 1024, 'z');
        // The length is given because the second byte is zero; without it the text would end there
        // and just one byte would be tested.
        const QByteArray garbage("\x98\x00\xff\x81 \x01=\x02", 8);
        // The section and its first key are in lower case and the last line has no line end, which
        // the checks below make use of.
        const QByteArray before = "; written by hand\r\n"
                                  "[main]\r\n"
                                  "pathto1c=/old\r\n"
                                  "Unknown="
            + cp("значение") + "\r\n" + garbage + "\r\n" + overlong + "\r\n"
            + "\r\n[Other]\r\nKey=1\r\n[Arc]\r\nArcPsw=clear secret\r\nCustom = keep me";
        write(path, before);

        // Reading first matters: the write replaces known keys with what is in memory, so the
        // password has to be picked up here to survive.
        AppSettings settings = SettingsFile(path).read(windowDefaults());
        QCOMPARE(settings.main.pathTo1C, QStringLiteral("/old"));
        QCOMPARE(settings.arc.password, QStringLiteral("clear secret"));
        settings.main.pathTo1C = QStringLiteral("/new");
        SettingsFile(path).write(settings);

        const QByteArray after = contents(path);
        // The known key keeps its place and its spelling and gets only a new value. The last part
        // shows the blanks around the equals sign kept and the absent final line end added.
        const QList<QByteArray> keptParts {
            QByteArray("; written by hand\r\n[main]\r\npathto1c=/new\r\nUnknown=") + cp("значение") + "\r\n"
                + garbage + "\r\n" + overlong + "\r\n",
            QByteArray("\r\n[Other]\r\nKey=1\r\n[Arc]\r\n"),
            QByteArray("Custom = keep me\r\n"),
        };
        for (const QByteArray& kept : keptParts)
            QVERIFY2(after.contains(kept), kept.left(80).constData());
        // The section in lower case is reused. A second one spelled [Main] would be shadowed by
        // it, as the first section of a name wins on reading.
        QCOMPARE(after.count("[main]"), 1);
        QCOMPARE(after.count("[Main]"), 0);
        // The clear password is replaced on its own line, not left beside a protected one.
        QCOMPARE(after.count("ArcPsw="), 1);
        QVERIFY(!after.contains("clear secret"));
        QVERIFY(after.endsWith("\r\n"));

        const AppSettings again = SettingsFile(path).read(windowDefaults());
        QCOMPARE(again.main.pathTo1C, QStringLiteral("/new"));
        QCOMPARE(again.arc.password, QStringLiteral("clear secret"));
        // The key comes after the undecodable line, so finding it shows that parsing went on past
        // those bytes. "Note=" takes 5 bytes of the line, which leaves the 2 MiB of the value.
        QCOMPARE(IniFile::load(path).value(QStringLiteral("MAIN"), QStringLiteral("note"))->size(),
            overlong.size() - 5);
    }

    // The reader drops outer blanks and one pair of quotes, and a line end would end the value.
    // The writer has to guard against all three, or the text read back would differ from what was
    // set.
    void valuesThatWouldBreakTheFile()
    {
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        AppSettings settings;
        settings.main.pathTo1C = QStringLiteral(" /with blanks/ ");
        settings.main.soundFilename = QStringLiteral("\"quoted\"");
        settings.arc.login = QStringLiteral("a\r\n[Main]\r\nAutoOff=1");
        SettingsFile(path).write(settings);
        const AppSettings read = SettingsFile(path).read(AppSettings());
        QCOMPARE(read.main.pathTo1C, settings.main.pathTo1C);
        QCOMPARE(read.main.soundFilename, settings.main.soundFilename);
        // Each CR LF pair turns into a single blank, so a text of several lines stays on one line
        // and cannot open a section or set another key.
        QCOMPARE(read.arc.login, QStringLiteral("a [Main] AutoOff=1"));
        QCOMPARE(read.main.autoOff, false);
    }

    // Mixes pseudo-random bytes, a run of zero bytes and a line of 3 MiB around one good key, and
    // expects that key to be found both before and after the file is rewritten.
    void garbageFileReadsWhatItCan()
    {
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        QByteArray bytes;
        // A formula instead of random numbers gives the same bytes on each run. The product stays
        // below 1.6 billion for the last index, so it fits a 32-bit int.
        for (int i = 0; i < 200000; ++i)
            bytes += char((i * 7919 + i / 13) % 256);
        // The line end in front closes whatever line the noise left open; otherwise the section
        // header would be part of that noise.
        bytes += "\n[Main]\nSoundTimeout=42\n" + QByteArray(100000, '\0') + "\n";
        bytes += QByteArray(3 * 1024 * 1024, '[');
        write(path, bytes);
        const AppSettings read = SettingsFile(path).read(windowDefaults());
        QCOMPARE(read.main.soundTimeout, 42);
        // The noise must not change settings it does not name, so this one still has its default.
        QCOMPARE(read.main.showInTray, true);

        SettingsFile(path).write(read);
        // The endless line of brackets opens no section but is kept whole, and as the last line it
        // gains the line end it lacked.
        QVERIFY(contents(path).contains(QByteArray(QByteArray(3 * 1024 * 1024, '[') + "\r\n")));
        QCOMPARE(SettingsFile(path).read(AppSettings()).main.soundTimeout, 42);
    }

    // The last two rows both come without a mark, so the reader has to tell the encodings apart by
    // the bytes alone.
    void encodingOfTheFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("bom");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF") << true;
        QTest::newRow("UTF-8 without one") << QByteArray() << true;
        QTest::newRow("Windows-1251") << QByteArray() << false;
    }

    // Reads a file in a given encoding, adds a value and writes it back. Old and new text alike
    // must be in the encoding the file had, and it must still read the same afterwards.
    void encodingOfTheFileIsKept()
    {
        QFETCH(QByteArray, bom);
        QFETCH(bool, utf8);
        // One function builds both the file and the bytes expected later, so the body of the test
        // is the same for all encodings.
        const auto encoded
            = [utf8](const QString& text) { return utf8 ? text.toUtf8() : CodePage::encode(text); };
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        // "И" is D0 98 in UTF-8, and 0x98 is the one byte Windows-1251 leaves unassigned.
        const QString kept = QStringLiteral("; Иванов Ёлкин\r\n");
        // The mark is put in front as raw bytes, directly before the first header. If it were
        // taken as part of that line, the Main section would not be recognised and the checks
        // below would see defaults.
        write(path,
            bom
                + encoded(QStringLiteral("[Main]\r\nAutoOff=1\r\nPathTo1C=/srv/1С/Итоги\r\n") + kept
                    + QStringLiteral("[Arc]\r\nArcLogin=Иванов\r\n")));
        AppSettings settings = SettingsFile(path).read(windowDefaults());
        QCOMPARE(settings.main.autoOff, true);
        QCOMPARE(settings.main.pathTo1C, QStringLiteral("/srv/1С/Итоги"));
        QCOMPARE(settings.arc.login, QStringLiteral("Иванов"));

        // This key is not in the file yet, so the writer has to add a line, again in the encoding
        // of the rest.
        settings.arc.dbPath = QStringLiteral("/базы/Иркутск");
        SettingsFile(path).write(settings);
        const QByteArray after = contents(path);
        QVERIFY(after.startsWith(QByteArray(bom + encoded(QStringLiteral("[Main]\r\n")))));
        // The mark is 3 bytes long, so this is 1 with a mark and 0 without: a rewrite neither adds
        // nor doubles it.
        QCOMPARE(after.count("\xEF\xBB\xBF"), bom.size() / 3);
        for (const QString& text : { kept, QStringLiteral("PathTo1C=/srv/1С/Итоги\r\n"),
                 QStringLiteral("ArcDBPath=/базы/Иркутск\r\n"), QStringLiteral("ArcLogin=Иванов\r\n") })
            QVERIFY2(after.contains(encoded(text)), qPrintable(text));
        const AppSettings again = SettingsFile(path).read(windowDefaults());
        QCOMPARE(again.main.pathTo1C, settings.main.pathTo1C);
        QCOMPARE(again.arc.dbPath, settings.arc.dbPath);
        QCOMPARE(again.arc.login, settings.arc.login);
        QCOMPARE(again.main.autoOff, true);
    }

    // "ВЁ" is C2 A8 in Windows-1251, which is valid UTF-8 too: a file of plain Latin letters that gets
    // such a value must still read back with it, not with the letter UTF-8 makes of those bytes.
    void windows1251ThatLooksLikeUtf8()
    {
        // The starting file is pure ASCII, which is the same in both encodings, so nothing in it
        // settles which one a new Cyrillic value should use.
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        write(path, "[Main]\r\nAutoOff=1\r\n; a comment kept\r\n");
        AppSettings settings = SettingsFile(path).read(windowDefaults());
        settings.main.pathTo1C = QStringLiteral("/srv/ВЁ");
        SettingsFile(path).write(settings);
        const AppSettings again = SettingsFile(path).read(windowDefaults());
        // Taken as UTF-8, the bytes C2 A8 would come back as one character, a diaeresis, in place
        // of the two letters.
        QCOMPARE(again.main.pathTo1C, QStringLiteral("/srv/ВЁ"));
        QCOMPARE(again.main.autoOff, true);
        QVERIFY(contents(path).contains("; a comment kept\r\n"));
    }

    // An older file may hold the password as plain text. It is accepted on reading, and the next
    // write stores it protected.
    void clearPasswordStoredProtected()
    {
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        write(path, "[Arc]\r\nArcPsw=" + cp("Секрет 1") + "\r\n");
        AppSettings settings = SettingsFile(path).read(AppSettings());
        QCOMPARE(settings.arc.password, QStringLiteral("Секрет 1"));

        SettingsFile(path).write(settings);
        const QByteArray after = contents(path);
        // The search uses the Windows-1251 bytes, the form in which the clear text stood in this
        // file.
        QVERIFY(!after.contains(cp("Секрет")));
        // Reads the raw value through IniFile, because SettingsFile would return the password
        // already decoded.
        const QString stored = *IniFile::load(path).value(QStringLiteral("Arc"), QStringLiteral("ArcPsw"));
        QVERIFY(PasswordProtector::isProtected(stored));
        QCOMPARE(SettingsFile(path).read(AppSettings()).arc.password, QStringLiteral("Секрет 1"));
    }

    void refusedWritesKeepTheFile_data()
    {
        QTest::addColumn<QString>("protectedPath"); ///< "file" or "folder"
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("read-only file") << QStringLiteral("file") << true;
        QTest::newRow("read-only folder") << QStringLiteral("folder") << true;
        QTest::newRow("read-only folder, no file") << QStringLiteral("folder") << false;
    }

    // Makes either the file or its folder read-only and expects the write to throw a Failure, with
    // the folder left exactly as it was.
    void refusedWritesKeepTheFile()
    {
        QFETCH(QString, protectedPath);
        QFETCH(bool, fileExists);
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        const QByteArray before = "[Main]\r\nPathTo1C=/old\r\n";
        if (fileExists)
            write(path, before);
        AppSettings settings = SettingsFile(path).read(AppSettings());
        settings.main.pathTo1C = QStringLiteral("/new");
        {
            // The inner block ends this object's life before the checks below run and before the
            // temporary folder itself goes out of scope.
            ReadOnlyPath readOnly(protectedPath == QLatin1String("file") ? path : folder.path());
            try {
                SettingsFile(path).write(settings);
                QFAIL("the write succeeded");
            } catch (const Failure& failure) {
                // The message has to name the file, so the user can tell which path was refused.
                QVERIFY2(failure.text().contains(path), qPrintable(failure.text()));
            }
        }
        QCOMPARE(contents(path), fileExists ? before : QByteArray());
        // Hidden files are listed too, so a temporary file left behind by the failed write would
        // be noticed. This also tells a missing file from an empty one, which contents() does not.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            fileExists ? QStringList { QStringLiteral("Meridex.ini") } : QStringList());
        // The failure concerns the disk only; the change held in memory stays and can be saved
        // again.
        QCOMPARE(settings.main.pathTo1C, QStringLiteral("/new"));
    }

    // Here the write starts and then breaks off, unlike a refusal at the outset. The old file must
    // still be complete, so new content may not be written straight over it.
    void failedWriteLeavesTheOldFileWhole()
    {
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        const QByteArray before = "[Main]\r\nPathTo1C=/old\r\n";
        write(path, before);
        AppSettings settings;
        // 64 KiB in one value is four times the limit set below, so the write is certain to run
        // into it.
        settings.main.pathTo1C = QString(64 * 1024, QLatin1Char('p'));

        // The disk fills part-way through: writes past 16 KiB fail.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error; by default the signal
        // would end the test program. The old limit is saved so it can be put back.
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard one stays, and so an ordinary process may raise
        // the soft limit again afterwards.
        rlimit limited = saved;
        limited.rlim_cur = 16 * 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
        // The outcome is noted and checked later. The limit holds for the whole process, and a
        // check that failed here would leave the function with the limit still in place.
        bool failed = false;
        try {
            SettingsFile(path).write(settings);
        } catch (const Failure& failure) {
            failed = failure.text().contains(path);
        }
        // Restored before any check, as the test log is also a file that may have to grow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        // True only if a Failure was thrown and its text names the file.
        QVERIFY(failed);
        QCOMPARE(contents(path), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("Meridex.ini") });
    }
};

// Provides a main() without a graphical application object, so the tests run on a machine without
// a display. The class is declared in a source file, which is why the generated moc code is
// included after it.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "TestSettingsFile.moc"
