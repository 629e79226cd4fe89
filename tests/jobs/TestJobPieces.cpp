/*
 * Checks the small parts that the jobs are built from, each called directly with no job around it:
 * base codes, line texts, base titles, file copies, dial-up and the files of a base. Their input
 * is a temporary folder, the registry store, the PATH or the default locale, and the results are
 * read back from the same places. PATH and the locale belong to the whole process and the tests
 * share it, so a test that changes them puts them back at its end.
 */
#include "jobs/BaseCodes.h"
#include "jobs/FileCopy.h"
#include "jobs/JobLine.h"
#include "jobs/OneSFiles.h"
#include "jobs/OneSTitle.h"
#include "platform/DialUp.h"
#include "platform/Failure.h"
#include "platform/RegistryStore.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives an empty array when the file cannot be opened, so a record the fake nmcli never wrote does
// not match any expected text.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stand-in for nmcli on PATH: records its arguments and the password file it was given, and
// answers with the exit code written in its folder.
class FakeNmcli final
{
public:
    // The old PATH is saved before the body changes it. The folder goes in front, so this script
    // is found before an installed nmcli, and the rest stays because the script itself needs
    // dirname, stat and cat.
    explicit FakeNmcli(const QString& folder)
        : m_folder(folder)
        , m_savedPath(qgetenv("PATH"))
    {
        QDir().mkpath(folder);
        QFile script(folder + u"/nmcli"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes one argument to a line, so a test can compare them exactly. The password file is
        // copied, and its mode and path noted, while the script runs, because the caller removes
        // it afterwards. Without an exit file the answer is 0, success.
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
                     "while [ $# -gt 0 ]; do\n"
                     "  if [ \"$1\" = passwd-file ]; then cp \"$2\" \"$dir/secrets\"; "
                     "stat -c %a \"$2\" > \"$dir/mode\"; echo \"$2\" > \"$dir/secrets-path\"; fi\n"
                     "  shift\n"
                     "done\n"
                     "exit $(cat \"$dir/exit\" 2>/dev/null || echo 0)\n");
        // Must be closed before it is run: the contents have to be on disk, and Linux will not
        // execute a file that is open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_savedPath);
    }
    ~FakeNmcli() { qputenv("PATH", m_savedPath); }

    // The script reads this file at each run, so the code holds for all later calls until it is
    // set again.
    void setExitCode(int code)
    {
        QFile file(m_folder + u"/exit"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(code));
    }
    QString file(const QString& name) const { return m_folder + u'/' + name; }

private:
    QString m_folder;
    QByteArray m_savedPath;
};

} // namespace

class TestJobPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codes_data()
    {
        QTest::addColumn<QString>("baseCode");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("forOneS");
        // No code at all still gives a list with one empty entry, not an empty list, so callers
        // can loop over it as over a single code; the text for the base is then "*".
        QTest::newRow("empty") << QString() << QStringList { QString() } << u"*"_s;
        QTest::newRow("blanks") << u"   "_s << QStringList { QString() } << u"*"_s;
        QTest::newRow("one") << u" A01 "_s << QStringList { u"A01"_s } << u"A01"_s;
        // In the list each code loses its blanks. In the text for the base only the outer ones go,
        // and the one after the comma stays.
        QTest::newRow("two with blanks")
            << u" A01, A02 "_s << QStringList { u"A01"_s, u"A02"_s } << u"A01, A02"_s;
        // The comma alone makes a second, empty code, so this counts as several codes.
        QTest::newRow("trailing comma") << u"A01,"_s << QStringList { u"A01"_s, QString() } << u"A01,"_s;
    }

    void codes()
    {
        QFETCH(QString, baseCode);
        QFETCH(QStringList, list);
        QFETCH(QString, forOneS);
        QCOMPARE(BaseCodes::list(baseCode), list);
        QCOMPARE(BaseCodes::severalCodes(baseCode), list.size() > 1);
        QCOMPARE(BaseCodes::forOneS(baseCode), forOneS);
    }

    // The machine's locale (an English or C one on many servers) never reaches the texts.
    void linesAndBalloonsAreRussianInAnyLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia);
    }

    void linesAndBalloonsAreRussianInAnyLocale()
    {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        // A guard, because a failed check returns from the test at once and the locale would
        // otherwise stay changed for the tests after it.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        // The 900 ms must be cut off, not rounded: the text says 14:05:07.
        const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 5, 7, 900));
        QCOMPARE(JobLine::compose(afternoon, u"Склад"_s, u"Вход в процесс загрузки"_s),
            u"14:05:07[Склад] - Вход в процесс загрузки"_s);
        QCOMPARE(JobLine::compose(afternoon, QString(), u"Выход с процесса загрузки"_s),
            u"14:05:07[] - Выход с процесса загрузки"_s);
        QCOMPARE(JobLine::dateTimeText(afternoon), u"05.03.2024 14:05:07"_s);
        // The hour has no leading zero, while days, months, minutes and seconds have two digits:
        // 9:05:00, and 0:00:01 just after midnight.
        const QDateTime morning(QDate(2026, 12, 21), QTime(9, 5));
        QCOMPARE(JobLine::dateTimeText(morning), u"21.12.2026 9:05:00"_s);
        QCOMPARE(JobLine::compose(morning, u"Склад"_s, u"x"_s), u"9:05:00[Склад] - x"_s);
        QCOMPARE(
            JobLine::dateTimeText(QDateTime(QDate(2024, 1, 2), QTime(0, 0, 1))), u"02.01.2024 0:00:01"_s);
        // A date that is not set gives an empty text, not a made-up one.
        QCOMPARE(JobLine::dateTimeText(QDateTime()), QString());
    }

    void titleOfANewBase()
    {
        TempProgramFolder folder;
        const QString key = OneSTitle::titlesKey();
        int announced = 0;
        // The callback counts how often a new title is announced. The path comes without a final
        // slash and is stored with one; the title is built from the path as given, so it does not
        // end in an underscore.
        OneSTitle::ensure(u"/srv/Bases/Trade"_s, false, [&] { ++announced; });
        QCOMPARE(announced, 1);
        RegistryStore registry;
        QCOMPARE(registry.valueNames(key), QStringList { u"/srv/Bases/Trade/"_s });
        QCOMPARE(*registry.value(key, u"/srv/Bases/Trade/"_s), u"_srv_Bases_Trade"_s);

        // Listed already (whatever the title): nothing is announced or changed.
        registry.setValue(key, u"/srv/bases/other/"_s, u"Бухгалтерия"_s);
        OneSTitle::ensure(u"/srv/Bases/Trade"_s, false, [&] { ++announced; });
        // Finds the entry "/srv/bases/other/" although the letter case differs, so no second entry
        // is added for the same base.
        OneSTitle::ensure(u"/srv/Bases/Other"_s, false, [&] { ++announced; });
        QCOMPARE(announced, 1);
        QCOMPARE(*registry.value(key, u"/srv/bases/other/"_s), u"Бухгалтерия"_s);

        // An empty title counts as missing.
        registry.setValue(key, u"/srv/empty/"_s, QString());
        OneSTitle::ensure(u"/srv/empty"_s, false, [&] { ++announced; });
        QCOMPARE(announced, 2);
        QCOMPARE(*registry.value(key, u"/srv/empty/"_s), u"_srv_empty"_s);
        // Backslashes are replaced just like slashes, while the colon after the drive letter
        // stays.
        QCOMPARE(OneSTitle::newTitle(u"C:\\Bases\\Trade"_s), u"C:_Bases_Trade"_s);
    }

    void configuratorStartsMinimised()
    {
        TempProgramFolder folder;
        RegistryStore registry;
        registry.setValue(OneSTitle::titlesKey(), u"/srv/a/"_s, u"Склад"_s);
        const QString windows = u"Software\\1C\\1Cv7\\7.7\\Склад\\Config\\Windows"_s;
        // The key has to exist beforehand, since the window position is written only into a key
        // that is already there.
        registry.createKey(windows);

        OneSTitle::ensure(u"/srv/a"_s, false, [] {});
        // With the second argument false the key is left untouched, which shows that the value
        // below comes from the second call.
        QVERIFY(registry.valueNames(windows).isEmpty());
        OneSTitle::ensure(u"/srv/a"_s, true, [] {});
        QCOMPARE(*registry.value(windows, u"Конфигуратор"_s), u"2,2,-32000,-32002,-1,-1,22,29,790,535"_s);

        // A title whose key does not exist gets none.
        OneSTitle::ensure(u"/srv/b"_s, true, [] {});
        // The base receives its title "_srv_b", but no Windows key may be created for it.
        QVERIFY(!registry.keyExists(u"Software\\1C\\1Cv7\\7.7\\_srv_b\\Config\\Windows"_s));
    }

    void copyReplacesOnlyWhenComplete()
    {
        TempProgramFolder folder;
        const QString target = folder.file(u"in/A011.zip"_s);
        QDir().mkpath(folder.file(u"in"_s));
        QFile good(target);
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("good archive");
        good.close();

        // A source that fails while it is read (here an unreadable part of memory) leaves the good
        // archive as it was, and no temporary file behind.
        QVERIFY_THROWS_EXCEPTION(Failure, FileCopy::replace(u"/proc/self/mem"_s, target));
        QCOMPARE(readAll(target), QByteArray("good archive"));
        // Hidden files are listed too, because a temporary file left behind might begin with a
        // dot.
        QCOMPARE(
            QDir(folder.file(u"in"_s)).entryList(QDir::Files | QDir::Hidden), QStringList { u"A011.zip"_s });
        // The other way to fail: the source cannot even be opened. The target must survive this as
        // well.
        QVERIFY_THROWS_EXCEPTION(Failure, FileCopy::replace(folder.file(u"missing.zip"_s), target));
        QCOMPARE(readAll(target), QByteArray("good archive"));

        const QString source = folder.file(u"new.zip"_s);
        QFile fresh(source);
        QVERIFY(fresh.open(QIODevice::WriteOnly));
        fresh.write(QByteArray(200000, 'x'));
        fresh.close();
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        // The time is set in a second opening, after the contents are written and closed, because
        // a later write would set it to the present again.
        QVERIFY(fresh.open(QIODevice::ReadWrite));
        QVERIFY(fresh.setFileTime(old, QFileDevice::FileModificationTime));
        fresh.close();
        FileCopy::replace(source, target);
        QCOMPARE(readAll(target), QByteArray(200000, 'x'));
        // The copy carries the source's time, three days back, and not the time of copying. Whole
        // seconds are compared, since a file system may keep fractions less exactly.
        QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    }

    void dialUpRaisesWithThePasswordOutOfSight()
    {
        TempProgramFolder folder;
        TestClock clock(QDateTime::currentDateTime(), 50);
        FakeNmcli nmcli(folder.file(u"bin"_s));
        // The password contains a colon, which also separates name and value in the password file,
        // so it has to arrive there unchanged.
        QCOMPARE(DialUp::connect(u"Мой провайдер"_s, u"s3cr:et"_s), 0);
        const QByteArray args = readAll(nmcli.file(u"args"_s));
        const QByteArray expected = "connection\nup\nid\n" + u"Мой провайдер"_s.toUtf8() + "\npasswd-file\n";
        // Only the start is compared, because the path of the password file comes next and is not
        // known in advance.
        QVERIFY(args.startsWith(expected));
        // Other users can often read the arguments of a running program, so the password may
        // appear only in the file.
        QVERIFY(!args.contains("s3cr:et"));
        const QByteArray secrets = readAll(nmcli.file(u"secrets"_s));
        // The same password is offered under more than one property name, among them those for
        // PPPoE and VPN connections.
        QVERIFY(secrets.startsWith("pppoe.password:s3cr:et\n"));
        QVERIFY(secrets.contains("\nvpn.secrets.password:s3cr:et\n"));
        QCOMPARE(readAll(nmcli.file(u"mode"_s)).trimmed(), QByteArray("600"));
        // The mode was noted during the call; by now the file itself must be gone.
        QVERIFY(!QFile::exists(QString::fromUtf8(readAll(nmcli.file(u"secrets-path"_s)).trimmed())));

        QCOMPARE(DialUp::connect(u"Без пароля"_s, QString()), 0);
        // The arguments are compared as a whole here: without a password there is no passwd-file
        // argument either.
        QCOMPARE(readAll(nmcli.file(u"args"_s)), u"connection\nup\nid\nБез пароля\n"_s.toUtf8());

        QCOMPARE(DialUp::disconnect(u"Мой провайдер"_s), 0);
        QCOMPARE(readAll(nmcli.file(u"args"_s)), u"connection\ndown\nid\nМой провайдер\n"_s.toUtf8());
    }

    // Only a connection that was tried and failed is 691; a dialer that cannot try says why.
    void dialUpResults_data()
    {
        QTest::addColumn<int>("nmcliExit");
        QTest::addColumn<int>("result");
        QTest::newRow("activation failed") << 4 << int(DialUp::kConnectFailed);
        QTest::newRow("timed out") << 3 << int(DialUp::kConnectFailed);
        QTest::newRow("unspecified error") << 1 << int(DialUp::kConnectFailed);
        QTest::newRow("unknown profile") << 10 << int(DialUp::kUnknownEntry);
        QTest::newRow("NetworkManager not running") << 8 << int(DialUp::kNoNetworkManager);
        // -1 is not an exit code but tells the test to install no fake at all.
        QTest::newRow("nmcli missing") << -1 << int(DialUp::kNotStarted);
    }

    void dialUpResults()
    {
        QFETCH(int, nmcliExit);
        QFETCH(int, result);
        TempProgramFolder folder;
        TestClock clock(QDateTime::currentDateTime(), 50);
        const QByteArray savedPath = qgetenv("PATH");
        // Optional, because the row without nmcli must not create the script.
        std::optional<FakeNmcli> nmcli;
        if (nmcliExit >= 0) {
            nmcli.emplace(folder.file(u"bin"_s));
            nmcli->setExitCode(nmcliExit);
        } else {
            // PATH holds nothing but an empty program folder, so an nmcli installed on the machine
            // is not found either.
            qputenv("PATH", QFile::encodeName(folder.path()));
        }
        QCOMPARE(DialUp::connect(u"vpn"_s, u"pw"_s), result);
        // Destroying the fake puts PATH back for the rows that had one; the next line does it for
        // the row that had none.
        nmcli.reset();
        qputenv("PATH", savedPath);
    }

    // A base copied from Windows keeps whatever letter case its files had there.
    void oneSFilesInAnyLetterCase_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("inUse");
        const int file = int(OneSFiles::Kind::File);
        const int sql = int(OneSFiles::Kind::Sql);
        const int unknown = int(OneSFiles::Kind::Unknown);
        QTest::newRow("as 1C names them")
            << QStringList { u"1Cv7.DD"_s, u"SYSLOG/links.tmp"_s, u"1Cv7.LCK"_s } << file << true;
        QTest::newRow("upper case") << QStringList { u"1CV7.DD"_s, u"SYSLOG/LINKS.TMP"_s, u"1CV7.LCK"_s }
                                    << file << true;
        QTest::newRow("lower case") << QStringList { u"1cv7.dd"_s, u"syslog/links.tmp"_s, u"1cv7.lck"_s }
                                    << file << true;
        // One lock file is enough to count as in use, even where nothing tells the kind of the
        // base.
        QTest::newRow("folder in one case, file in another")
            << QStringList { u"Syslog/LINKS.tmp"_s } << unknown << true;
        QTest::newRow("SQL base in upper case") << QStringList { u"1CV7.DDS"_s } << sql << false;
        // With both markers present the base counts as a file base, so the order in which the
        // folder is listed must not matter.
        QTest::newRow("a file base's marker wins in any case")
            << QStringList { u"1Cv7.DDS"_s, u"1cv7.dd"_s } << file << false;
        // On a file system that tells case apart these are four different files, and removing the
        // locks has to find every one of them, not just the first match.
        QTest::newRow("two spellings side by side")
            << QStringList { u"SYSLOG/links.tmp"_s, u"syslog/LINKS.TMP"_s, u"1Cv7.LCK"_s, u"1cv7.lck"_s }
            << unknown << true;
        // A name with a slash at the end is created as a folder. Only files count as markers, so
        // the kind stays unknown.
        QTest::newRow("markers that are folders")
            << QStringList { u"1CV7.DD/"_s, u"1cv7.dds/"_s } << unknown << false;
        QTest::newRow("links.tmp outside SYSLOG")
            << QStringList { u"links.tmp"_s, u"SYSLOG.old/links.tmp"_s } << unknown << false;
        QTest::newRow("empty folder") << QStringList {} << unknown << false;
    }

    void oneSFilesInAnyLetterCase()
    {
        QFETCH(QStringList, files);
        QFETCH(int, kind);
        QFETCH(bool, inUse);
        TempProgramFolder folder;
        const QString base = folder.file(u"base"_s);
        QVERIFY(QDir().mkpath(base));
        // Added in each row, even the empty one: names close to the markers and to SYSLOG that
        // must change neither answer and must survive the removal.
        const QStringList others { u"1Cv7.MD"_s, u"SYSLOG.old/other.txt"_s };
        for (const QString& name : files + others) {
            // The parent comes first, since opening a file for writing does not create its folder.
            QVERIFY(QDir(base).mkpath(QFileInfo(name).path()));
            if (name.endsWith(u'/'))
                QVERIFY(QDir(base).mkpath(name));
            else
                QVERIFY(QFile(base + u'/' + name).open(QIODevice::WriteOnly));
        }
        QCOMPARE(int(OneSFiles::kind(base)), kind);
        QCOMPARE(OneSFiles::inUse(base), inUse);

        OneSFiles::removeLocks(base);
        QVERIFY(!OneSFiles::inUse(base));
        // Removing the locks must leave the markers alone, so the kind is the same as before.
        QCOMPARE(int(OneSFiles::kind(base)), kind);
        for (const QString& name : files + others) {
            // Works out from the name alone what should be gone: any .lck file, and links.tmp
            // directly under SYSLOG. The check demands that exactly these are missing, so
            // "SYSLOG.old/links.tmp" has to be still there.
            const bool lock = name.endsWith(u".lck"_s, Qt::CaseInsensitive)
                || name.compare(u"SYSLOG/links.tmp"_s, Qt::CaseInsensitive) == 0;
            QVERIFY2(QFileInfo::exists(base + u'/' + name) != lock, qPrintable(name));
        }
    }
};

// No test here shows a window, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestJobPieces)
#include "TestJobPieces.moc"
