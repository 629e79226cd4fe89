#include "ExchangeStand.h"
#include "platform/CodePage.h"
#include "platform/ZipArchive.h"
#include "store/DbValue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kA01 = u"Филиал A01"_s;
const QString kCentral = u"ЦБ"_s;
// These texts are matched against the history letter for letter, so a change to the wording in the
// jobs has to be repeated here.
const QString kNewTitle = u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s;
const QString kFoundError = u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s;

// The central base sends to both peripherals, so that exchange/A010.zip waits for A01.
void sendFromCentral(ExchangeStand& s)
{
    // The order matters: the unload has to come first, because the two calls after it throw away
    // its traces. With the records cleared, f.lines() begins at the job under test, and with the
    // parameter files already fetched, the next newParameterFiles() reports just those of that
    // job.
    s.run(u"unload"_s, s.centralId);
    s.f.host->clearRecords();
    s.newParameterFiles();
}

QString unreadableLog(const QString& logPath)
{
    // The path is part of the message, so the caller has to know the name of the parameter file
    // before it can build this line.
    return u"Ошибка! Не удается прочитать лог 1С \""_s + logPath
        + u"\" (1С не запустилась или была прервана до его записи)."_s;
}

} // namespace

class TestExchangeFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The tail column holds the lines expected between the start of 1C and the closing line of the
    // job; the lines around it are the same for the whole table.
    void loadFailsIn1C_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("showConf");
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QStringList>("tail");
        // The message taken out of the 1C log. It is expected in the row that turns on both
        // showConf and errorsOnly; with errorsOnly alone the load reports just the general error.
        const QString extracted
            = u"Для ИБ \"A01\" обнаружена ошибка \"Ошибка чтения данных; задано настройкой FailCode\"!"_s;
        QTest::newRow("non-zero exit")
            << u"ExitCode"_s << u"3"_s << false << false
            << QStringList { error(kA01, u"Ошибка! Автоообмен завершен с ошибкой."_s) };
        QTest::newRow("failure code")
            << u"FailCode"_s << u"1"_s << false << false << QStringList { error(kA01, kFoundError) };
        QTest::newRow("failure code, errors only")
            << u"FailCode"_s << u"1"_s << true << true
            << QStringList { error(kA01, extracted), error(kA01, kFoundError) };
        QTest::newRow("failure code, errors only without messages")
            << u"FailCode"_s << u"1"_s << false << true << QStringList { error(kA01, kFoundError) };
        // With both codes in the log the failure wins: the expected line is the same as for the
        // failure code alone.
        QTest::newRow("success and failure codes")
            << u"BothCodes"_s << u"1"_s << false << false << QStringList { error(kA01, kFoundError) };
        // UNREADABLE stands in for a line that can't be written yet, because the log path is known
        // only after the job has run. The test replaces it.
        QTest::newRow("no log") << u"NoLog"_s << u"1"_s << false << false << QStringList { u"UNREADABLE"_s };
        QTest::newRow("hangs past the time limit")
            << u"SleepInstead"_s << u"60"_s << false << false << QStringList { u"UNREADABLE"_s };
    }

    // Runs a load that gets as far as 1C and fails there. The copy of the archive has succeeded by
    // then, so the two copy lines are expected in front of the failure.
    void loadFailsIn1C()
    {
        QFETCH(QString, knob);
        QFETCH(QString, value);
        QFETCH(bool, showConf);
        QFETCH(bool, errorsOnly);
        QFETCH(QStringList, tail);
        JobFixture f;
        ExchangeStand s(f);
        sendFromCentral(s);
        // Tray messages and sound are switched on so that the empty balloons and soundTicks below
        // mean that a failed load raises none, not that they were turned off.
        f.setOptions([&](MainOptions& o) {
            o.showConfMsg = showConf;
            o.confErrOnlyShow = errorsOnly;
            o.showInTray = true;
            o.soundAlert = true;
        });
        // The last argument limits the knob to the Load run, the one under test here.
        s.a01.setKnob(knob, value, u"Load"_s);
        if (knob == u"SleepInstead"_s)
            f.setColumn(s.a01Id, u"OneSTimeout"_s, 2); // 0.6 s at this speed
        // The entry starts with 0 tries used; the failed load must count itself, which gives the 1
        // checked below.
        const qint32 entry = f.addEntry(s.a01Id, 0);
        s.run(u"load"_s, s.a01Id, entry);

        // Exactly one file is expected because sendFromCentral has already fetched the one from
        // the central unload. Without that the first entry could belong to the wrong job.
        const QStringList prm = s.newParameterFiles();
        QCOMPARE(prm.size(), 1);
        for (QString& l : tail) {
            if (l == u"UNREADABLE"_s)
                l = error(kA01, unreadableLog(prm.first().chopped(4) + u".log"_s));
        }
        const QString source = s.exchangeFile(u"A010.zip"_s);
        QStringList expected { line(kA01, u"Вход в процесс загрузки"_s),
            local(kA01, u"Копируем файл "_s + quoted(source) + u"..."_s),
            local(kA01, u"Скопировали файл "_s + quoted(source)), line(kA01, kNewTitle),
            line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s) };
        expected += tail;
        expected.append(line(kA01, u"Выход с процесса загрузки"_s));
        QCOMPARE(f.lines(), expected);
        QCOMPARE(f.tryUsed(entry), 1);
        // Both dates must stay unset after a failure. LastRecDate is what the age check compares
        // with, so a date stored here would make the next load reject the same archive as
        // outdated.
        QVERIFY(!f.column(s.a01Id, u"LastDoRead"_s).isValid());
        QVERIFY(!f.column(s.a01Id, u"LastRecDate"_s).isValid());
        QVERIFY(f.host->balloons().isEmpty());
        QVERIFY(f.host->soundTicks().isEmpty());
        QVERIFY(!processMentions(s.a01.folder())); // a hanging 1C has been terminated
        QVERIFY(f.host->listsEmpty());
    }

    // 1C, or whatever starts it for us, says 0 but the log does not end in the success code: the load
    // did not take effect as far as anyone can tell.
    void loadWithoutTheSuccessCodeFails_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::addColumn<QByteArray>("afterwards"); // shell lines run on the log ("$log") after 1C
        QTest::newRow("1C crashed, its launcher said 0") << u"Crash"_s << QByteArray();
        QTest::newRow("empty log") << QString() << QByteArray(": > \"$log\"");
        QTest::newRow("log cut before the end code") << QString() << QByteArray("sed -i '$d' \"$log\"");
    }

    void loadWithoutTheSuccessCodeFails()
    {
        QFETCH(QString, knob);
        QFETCH(QByteArray, afterwards);
        JobFixture f;
        ExchangeStand s(f);
        sendFromCentral(s);
        if (!knob.isEmpty())
            s.a01.setKnob(knob, u"1"_s, u"Load"_s);
        // A launcher of the user's own in front of 1C: it passes the switches on and always ends with 0.
        const QString launcher = f.file(u"bin/1c-launcher"_s);
        JobFixture::writeFile(launcher,
            "#!/bin/sh\n\"" + QFile::encodeName(OneCBase::program())
                + "\" \"$@\"\nprm=\"${5#/@}\"\nlog=\"${prm%.*}.log\"\n" + afterwards + "\nexit 0\n");
        QFile::setPermissions(
            launcher, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        f.setOptions([&](MainOptions& o) { o.pathTo1C = launcher; });
        const qint32 entry = f.addEntry(s.a01Id, 0);
        s.run(u"load"_s, s.a01Id, entry);

        const QStringList prm = s.newParameterFiles();
        QCOMPARE(prm.size(), 1);
        const QString log = CodePage::decode(readAll(prm.first().chopped(4) + u".log"_s));
        QVERIFY2(!log.contains(u"DistUplSuc"_s) && !log.contains(u"DistUplFail"_s), qPrintable(log));
        const QString source = s.exchangeFile(u"A010.zip"_s);
        QCOMPARE(f.lines(),
            (QStringList { line(kA01, u"Вход в процесс загрузки"_s),
                local(kA01, u"Копируем файл "_s + quoted(source) + u"..."_s),
                local(kA01, u"Скопировали файл "_s + quoted(source)), line(kA01, kNewTitle),
                line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s),
                error(kA01, kFoundError), line(kA01, u"Выход с процесса загрузки"_s) }));
        QCOMPARE(f.tryUsed(entry), 1);
        QVERIFY(!f.column(s.a01Id, u"LastDoRead"_s).isValid());
        QVERIFY(!f.column(s.a01Id, u"LastRecDate"_s).isValid());
    }

    // The same knobs as for the load, but the results differ. A missing log counts as an error
    // found in the log, a hang ends like a non-zero exit, and the extracted message appears
    // although the test turns on just confErrOnlyShow.
    void unloadFailsIn1C_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QStringList>("tail");
        const QString exitError = u"Ошибка! 1С завершила работу с ошибкой."_s;
        QTest::newRow("non-zero exit")
            << u"ExitCode"_s << u"3"_s << false << QStringList { error(kA01, exitError) };
        QTest::newRow("failure code, errors only without messages")
            << u"FailCode"_s << u"1"_s << true
            << QStringList {
                   error(kA01,
                       u"Для ИБ \"A01\" обнаружена ошибка \"Ошибка записи данных; задано настройкой FailCode\"!"_s),
                   error(kA01, kFoundError)
               };
        QTest::newRow("no log") << u"NoLog"_s << u"1"_s << false << QStringList { error(kA01, kFoundError) };
        QTest::newRow("hangs past the time limit")
            << u"SleepInstead"_s << u"60"_s << false << QStringList { error(kA01, exitError) };
    }

    // Runs an unload that fails in 1C. No central unload is needed beforehand, because A01
    // produces its own archive and waits for nothing.
    void unloadFailsIn1C()
    {
        QFETCH(QString, knob);
        QFETCH(QString, value);
        QFETCH(bool, errorsOnly);
        QFETCH(QStringList, tail);
        JobFixture f;
        ExchangeStand s(f);
        f.setOptions([&](MainOptions& o) { o.confErrOnlyShow = errorsOnly; });
        s.a01.setKnob(knob, value, u"Unload"_s);
        if (knob == u"SleepInstead"_s)
            f.setColumn(s.a01Id, u"OneSTimeout"_s, 2);
        // Starting at 2 instead of 0 shows that the failed job adds to the count: 2 becomes 3.
        const qint32 entry = f.addEntry(s.a01Id, 2);
        s.run(u"unload"_s, s.a01Id, entry);
        QStringList expected { line(kA01, u"Вход в процесс выгрузки"_s), line(kA01, kNewTitle),
            line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s) };
        expected += tail;
        expected.append(line(kA01, u"Выход с процесса выгрузки"_s));
        QCOMPARE(f.lines(), expected);
        QCOMPARE(f.tryUsed(entry), 3);
        // In the archive names the last digit gives the direction: A010.zip goes from the central
        // base to A01, A011.zip from A01 to the central base. A failed unload must not deliver the
        // latter.
        QVERIFY(!QFile::exists(s.exchangeFile(u"A011.zip"_s)));
        QVERIFY(!f.column(s.a01Id, u"LastDoWrite"_s).isValid());
        QVERIFY(!processMentions(s.a01.folder()));
    }

    // Covers the step before 1C starts. Load and unload run one after the other without clearing
    // the history, so one list checks both.
    void parameterFileCannotBeWritten()
    {
        JobFixture f;
        ExchangeStand s(f);
        sendFromCentral(s);
        // An ordinary file in place of the folder makes creating it fail whatever rights the test
        // runs with, which a change of permissions would not do for root. It has to happen after
        // sendFromCentral, whose own unload needs the folder.
        QVERIFY(QDir(f.file(u"TempFiles"_s)).removeRecursively());
        JobFixture::writeFile(f.file(u"TempFiles"_s), "not a folder");
        const QString cannot = u"Не удается создать папку \""_s + f.file(u"TempFiles"_s) + u'"';
        s.run(u"load"_s, s.a01Id);
        s.run(u"unload"_s, s.a01Id);
        const QString source = s.exchangeFile(u"A010.zip"_s);
        // Both jobs write the cause first and their own error second, and then close normally. The
        // line about a new base appears in the first job alone; the unload finds the base already
        // registered.
        QCOMPARE(f.lines(),
            (QStringList { line(kA01, u"Вход в процесс загрузки"_s),
                local(kA01, u"Копируем файл "_s + quoted(source) + u"..."_s),
                local(kA01, u"Скопировали файл "_s + quoted(source)), line(kA01, kNewTitle),
                error(kA01, cannot), error(kA01, u"Ошибка! Невозможно создать пакетный файл 1С"_s),
                line(kA01, u"Выход с процесса загрузки"_s), line(kA01, u"Вход в процесс выгрузки"_s),
                error(kA01, cannot), error(kA01, u"Ошибка! Невозможно содлать пакетный файл 1С"_s),
                line(kA01, u"Выход с процесса выгрузки"_s) }));
    }

    // The archive is stamped 10:00. A last load at 10:00 makes it outdated and one at 9:59 does
    // not, so the archive has to be strictly newer.
    void archiveAge_data()
    {
        QTest::addColumn<QTime>("lastLoaded");
        QTest::addColumn<bool>("outdated");
        QTest::newRow("loaded at the archive's time") << QTime(10, 0) << true;
        QTest::newRow("loaded a minute earlier") << QTime(9, 59) << false;
    }

    void archiveAge()
    {
        QFETCH(QTime, lastLoaded);
        QFETCH(bool, outdated);
        JobFixture f;
        ExchangeStand s(f);
        // Fixes the time of the central unload, so that the result does not depend on the clock of
        // the machine. It must be set before sendFromCentral.
        s.central.setKnob(u"EntryTime"_s, u"2024-03-05 10:00:00"_s, u"Unload"_s);
        sendFromCentral(s);
        f.setColumn(s.a01Id, u"LastRecDate"_s, DbValue::dateTime(QDateTime(QDate(2024, 3, 5), lastLoaded)));
        s.run(u"load"_s, s.a01Id);
        const QString source = s.exchangeFile(u"A010.zip"_s);
        QStringList expected { line(kA01, u"Вход в процесс загрузки"_s),
            local(kA01, u"Копируем файл "_s + quoted(source) + u"..."_s),
            local(kA01, u"Скопировали файл "_s + quoted(source)), line(kA01, kNewTitle) };
        // The age is checked on the copy in the CP folder of the base, after copying and before 1C
        // is started; an outdated archive therefore has no start line.
        if (outdated)
            expected << error(kA01, u"Ошибка! Файл \""_s + s.a01.folder() + u"/CP/A010.zip\" устарел!"_s);
        else
            expected << line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s)
                     << line(kA01, u"Автоообмен завершен без ошибок!"_s);
        expected << line(kA01, u"Выход с процесса загрузки"_s);
        QCOMPARE(f.lines(), expected);
        // A rejected archive leaves the stored date alone. An accepted one moves it to the time of
        // the archive, here from 9:59 to 10:00, not to the time of the load.
        QCOMPARE(f.column(s.a01Id, u"LastRecDate"_s),
            outdated ? QDateTime(QDate(2024, 3, 5), lastLoaded) : QDateTime(QDate(2024, 3, 5), QTime(10, 0)));

        // The same archive again is outdated in any case.
        if (!outdated) {
            // The first load has stored 10:00, which now equals the time of the archive. Index 3
            // is the error because the line about a new base is missing this time: 0 is the entry,
            // 1 and 2 are the copy.
            f.host->clearRecords();
            s.run(u"load"_s, s.a01Id);
            QCOMPARE(f.lines().at(3),
                error(kA01, u"Ошибка! Файл \""_s + s.a01.folder() + u"/CP/A010.zip\" устарел!"_s));
        }
    }

    void missingSourceOfOneCode_data()
    {
        QTest::addColumn<bool>("checkAge");
        QTest::newRow("age check: the missing archive is outdated") << true;
        QTest::newRow("no age check: 1C finds nothing to load") << false;
    }

    // The central base has sent nothing here, so A010.zip does not exist. The failed copy does not
    // end the job by itself: the age check does, or else the error 1C reports.
    void missingSourceOfOneCode()
    {
        QFETCH(bool, checkAge);
        JobFixture f;
        ExchangeStand s(f);
        f.setColumn(s.a01Id, u"RecCheckOldFile"_s, checkAge ? u"y"_s : u"n"_s);
        s.run(u"load"_s, s.a01Id);
        QStringList expected { line(kA01, u"Вход в процесс загрузки"_s),
            local(kA01, u"Ошибка! Файл "_s + quoted(s.exchangeFile(u"A010.zip"_s)) + u" не найден."_s, true),
            line(kA01, kNewTitle) };
        if (checkAge)
            expected << error(kA01, u"Ошибка! Файл \""_s + s.a01.folder() + u"/CP/A010.zip\" устарел!"_s);
        else
            expected << line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s)
                     << error(kA01, kFoundError);
        expected << line(kA01, u"Выход с процесса загрузки"_s);
        QCOMPARE(f.lines(), expected);
    }

    // The central base loads from two peripherals, and just A02 has sent. The load has to take
    // what is there and still end as failed because of A01.
    void missingSourceOfOneOfSeveralCodes()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.a02.addRecord(u"заказ A02"_s);
        s.run(u"unload"_s, s.a02Id);
        f.host->clearRecords();
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        // Asks for the source to be deleted after copying. This happens before 1C starts, so
        // A021.zip is gone at the end even though the load fails.
        f.setColumn(s.centralId, u"RecDelFile"_s, 1);
        s.run(u"load"_s, s.centralId);
        const QString a02 = s.exchangeFile(u"A021.zip"_s);
        QCOMPARE(f.lines(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s),
                local(kCentral, u"Ошибка! Файл "_s + quoted(s.exchangeFile(u"A011.zip"_s)) + u" не найден."_s,
                    true),
                local(kCentral, u"Копируем файл "_s + quoted(a02) + u"..."_s),
                local(kCentral, u"Скопировали файл "_s + quoted(a02)), local(kCentral, u"Удаляем файл..."_s),
                line(kCentral, kNewTitle),
                line(kCentral, u"Запускаем 1С для автообмена ["_s + s.central.folder() + u"]..."_s),
                error(kCentral, kFoundError), line(kCentral, u"Выход с процесса загрузки"_s) }));
        // 1C loaded what came; the received code stays for the next unload.
        QVERIFY(s.central.hasRecord(u"заказ A02"_s, u"A02"_s));
        QVERIFY(!QFile::exists(a02));
        QCOMPARE(f.host->lists().receivedCodes().size(), 1);
        QCOMPARE(f.host->lists().receivedCodes().first().code, u"A02"_s);
    }

    // 1C makes a new empty base in an empty folder: a base folder gone (an unmounted share) must not
    // come back as a side effect of the receive folder, nor above it.
    void missingBaseFolderIsNotMadeAgain_data()
    {
        QTest::addColumn<QString>("oneSPath");
        QTest::addColumn<QString>("recDir");
        QTest::addColumn<QString>("gone");
        QTest::newRow("receive folder inside the base")
            << u"bases/a01"_s << u"bases/a01/CP/"_s << u"bases/a01"_s;
        QTest::newRow("share not mounted, its mount point left empty")
            << u"share/1c/a01"_s << u"share/1c/a01/CP"_s << u"share/1c"_s;
        QTest::newRow("mount point gone too, receive folder beside the base")
            << u"share/a01"_s << u"share/in/"_s << u"share"_s;
        QTest::newRow("receive folder is the base folder")
            << u"bases/a01"_s << u"bases/a01/"_s << u"bases/a01"_s;
    }

    void missingBaseFolderIsNotMadeAgain()
    {
        QFETCH(QString, oneSPath);
        QFETCH(QString, recDir);
        QFETCH(QString, gone);
        JobFixture f;
        ExchangeStand s(f);
        sendFromCentral(s);
        const QString base = f.file(oneSPath);
        f.setColumn(s.a01Id, u"OneSPath"_s, base);
        f.setColumn(s.a01Id, u"RecDir"_s, f.file(recDir));
        const QDateTime loaded(QDate(2024, 3, 4), QTime(9, 0));
        f.setColumn(s.a01Id, u"LastDoRead"_s, DbValue::dateTime(loaded));
        QDir(f.file(gone)).removeRecursively();
        QDir().mkpath(QFileInfo(f.file(gone)).path());

        s.run(u"load"_s, s.a01Id);
        QCOMPARE(f.lines(),
            (QStringList { line(kA01, u"Вход в процесс загрузки"_s),
                error(kA01, u"Ошибка! Не правильный путь ("_s + base + u") к информационной базе!"_s),
                line(kA01, u"Выход с процесса загрузки"_s) }));
        QVERIFY(!QFileInfo::exists(f.file(gone)));
        QVERIFY(s.newParameterFiles().isEmpty());
        QCOMPARE(f.column(s.a01Id, u"LastDoRead"_s), loaded);
        // The package waits where it was for the base to come back.
        QVERIFY(QFile::exists(s.exchangeFile(u"A010.zip"_s)));
    }

    void missingReceiveFolderInTheBaseIsMade()
    {
        JobFixture f;
        ExchangeStand s(f);
        sendFromCentral(s);
        QVERIFY(QDir(s.a01.file(u"CP"_s)).removeRecursively());
        s.run(u"load"_s, s.a01Id);
        QVERIFY2(f.lines().contains(line(kA01, u"Автоообмен завершен без ошибок!"_s)),
            qPrintable(f.lines().join(u'\n')));
        QVERIFY(QFile::exists(s.a01.file(u"CP/A010.zip"_s)));
        QVERIFY(f.column(s.a01Id, u"LastDoRead"_s).isValid());
    }

    // One missing archive holds back the whole delivery: A02's file is not where the job looks for
    // it, and A010.zip for A01 is not sent either.
    void outgoingFileOfACodeMissing()
    {
        JobFixture f;
        ExchangeStand s(f);
        // Makes 1C write A02's archive outside the CP folder, while the job goes on expecting
        // CP/A020.zip. The folder is created below so that the redirected file has somewhere to
        // go.
        s.central.setExchangeFile(u"Unload"_s, u"A02"_s, f.file(u"elsewhere/A020.zip"_s));
        QDir().mkpath(f.file(u"elsewhere"_s));
        s.run(u"unload"_s, s.centralId);
        QCOMPARE(f.lines(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s), line(kCentral, kNewTitle),
                line(kCentral, u"Запускаем 1С для автообмена ["_s + s.central.folder() + u"]..."_s),
                error(kCentral,
                    u"Ошибка! Файл выгрузки \""_s + s.central.folder() + u"/CP/A020.zip\" не создан"_s),
                line(kCentral, u"Выход с процесса выгрузки"_s) }));
        QVERIFY(!QFile::exists(s.exchangeFile(u"A010.zip"_s)));
        QVERIFY(!f.column(s.centralId, u"LastDoWrite"_s).isValid());
    }

    void dialUpAroundTheDelivery_data()
    {
        QTest::addColumn<int>("nmcliExit");
        QTest::addColumn<int>("oneSExit");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<QString>("calls");
        // Source and target paths depend on the stand, which does not exist yet while the table is
        // built, so placeholders mark them until the test fills them in.
        const QString target = u"%TARGET%"_s;
        QTest::newRow("connected")
            << 0 << 0
            << QStringList { line(kA01, u"Попытка дозвониться на Провайдер"_s),
                   line(kA01, u"Дозвонились..."_s),
                   local(kA01, u"Копируем файл из "_s + u"%SOURCE%"_s + u" в "_s + target + u"..."_s),
                   local(kA01, u"Файл скопирован."_s), line(kA01, u"Отключаем соеденение к интернету"_s),
                   line(kA01, u"Отключили соеденение к интернету"_s),
                   line(kA01, u"Помечаем последнее время обновления"_s) }
            << u"up Провайдер\ndown Провайдер\n"_s;
        QTest::newRow("refused: nothing sent, no hang-up")
            << 4 << 0
            << QStringList { line(kA01, u"Попытка дозвониться на Провайдер"_s),
                   error(kA01, u"Ошибка! Не получается дозвониться."_s) }
            << u"up Провайдер\n"_s;
        // The dialer is set to succeed here, so the empty list of calls shows that the job decides
        // on dialing after 1C has finished, and not before.
        QTest::newRow("1C failed: no dial-up at all")
            << 0 << 3 << QStringList { error(kA01, u"Ошибка! 1С завершила работу с ошибкой."_s) }
            << QString();
    }

    // Puts a script named nmcli in front of the real one. It notes how it was called and returns
    // the exit code of the row, so no network is touched.
    void dialUpAroundTheDelivery()
    {
        QFETCH(int, nmcliExit);
        QFETCH(int, oneSExit);
        QFETCH(QStringList, tail);
        QFETCH(QString, calls);
        JobFixture f;
        ExchangeStand s(f);
        const QString bin = f.file(u"bin"_s);
        // The script records its second and fourth arguments, the action and the connection name,
        // as in "up Провайдер". It writes next to itself, so the calls file lands in the bin
        // folder of the fixture.
        JobFixture::writeFile(bin + u"/nmcli"_s,
            "#!/bin/sh\necho \"$2 $4\" >> \"$(dirname \"$0\")/calls\"\nexit " + QByteArray::number(nmcliExit)
                + "\n");
        QFile::setPermissions(
            bin + u"/nmcli"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        // The old PATH stays behind the new folder because the script itself needs dirname from
        // it.
        qputenv("PATH", QFile::encodeName(bin) + ':' + savedPath);
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        for (const auto& [column, value] : { std::pair { u"AutoConn"_s, QVariant(1) },
                 std::pair { u"AutoConnName"_s, QVariant(u"Провайдер"_s) },
                 std::pair { u"AutoDisConn"_s, QVariant(1) },
                 std::pair { u"AutoDisConnName"_s, QVariant(u"Провайдер"_s) } })
            f.setColumn(s.a01Id, column, value);
        if (oneSExit != 0)
            s.a01.setKnob(u"ExitCode"_s, QString::number(oneSExit), u"Unload"_s);
        s.run(u"unload"_s, s.a01Id);
        // PATH is put back before the first comparison: a failing QCOMPARE leaves the function at
        // once, and the rows after it would run with the changed PATH.
        qputenv("PATH", savedPath);
        for (QString& l : tail)
            l = l.replace(u"%SOURCE%"_s, quoted(s.a01.outgoingArchive()))
                    .replace(u"%TARGET%"_s, quoted(s.exchangeFile(u"A011.zip"_s)));
        QStringList expected { line(kA01, u"Вход в процесс выгрузки"_s), line(kA01, kNewTitle),
            line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s) };
        expected += tail;
        expected.append(line(kA01, u"Выход с процесса выгрузки"_s));
        QCOMPARE(f.lines(), expected);
        QCOMPARE(QString::fromUtf8(readAll(bin + u"/calls"_s)), calls);
        // The archive arrives in the first row alone, where both exit codes are 0; with 4 from
        // nmcli or 3 from 1C there must be none.
        QCOMPARE(QFile::exists(s.exchangeFile(u"A011.zip"_s)), nmcliExit == 0 && oneSExit == 0);
    }

    // A dialer that cannot even try does not stop the exchange (the network may be up without it),
    // and its line says what happened; a connection that was tried and refused ends the load.
    void dialUpBeforeALoad_data()
    {
        QTest::addColumn<int>("nmcliExit");
        QTest::addColumn<QString>("dialLine");
        QTest::addColumn<bool>("loads");
        // An exit code of -1 means that no script is written at all.
        QTest::newRow("no nmcli on PATH")
            << -1
            << u"Не удается запустить nmcli (NetworkManager не установлен?): соединение не устанавливаем, продолжаем без него."_s
            << true;
        QTest::newRow("unknown connection")
            << 10
            << u"NetworkManager не знает соединения Провайдер: соединение не устанавливаем, продолжаем без него."_s
            << true;
        QTest::newRow("NetworkManager not running")
            << 8 << u"NetworkManager не запущен: соединение не устанавливаем, продолжаем без него."_s << true;
        // No dial line is given because the test compares the rest of this history as a whole.
        QTest::newRow("refused") << 4 << QString() << false;
    }

    void dialUpBeforeALoad()
    {
        QFETCH(int, nmcliExit);
        QFETCH(QString, dialLine);
        QFETCH(bool, loads);
        JobFixture f;
        ExchangeStand s(f);
        sendFromCentral(s);
        const QString bin = f.file(u"bin"_s);
        // The folder is created even when it stays empty, so that PATH names a real folder without
        // nmcli in it.
        QDir().mkpath(bin);
        if (nmcliExit >= 0) {
            JobFixture::writeFile(
                bin + u"/nmcli"_s, "#!/bin/sh\nexit " + QByteArray::number(nmcliExit) + "\n");
            QFile::setPermissions(
                bin + u"/nmcli"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        const QByteArray savedPath = qgetenv("PATH");
        // Here PATH holds nothing but the folder of the test; otherwise an nmcli installed on the
        // machine would be found in the row that must have none. The script can do without other
        // programs, since exit is built into the shell.
        qputenv("PATH", QFile::encodeName(bin));
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        f.setColumn(s.a01Id, u"AutoConn"_s, 1);
        f.setColumn(s.a01Id, u"AutoConnName"_s, u"Провайдер"_s);
        s.run(u"load"_s, s.a01Id);
        qputenv("PATH", savedPath);
        const QStringList lines = f.lines();
        // Index 1 is directly after the entry line, so dialing comes before the copy. value()
        // gives an empty string when the list is too short, which turns a missing line into a
        // failed comparison instead of an abort.
        QCOMPARE(lines.value(1), line(kA01, u"Попытка дозвониться на Провайдер"_s));
        QVERIFY2(!lines.contains(line(kA01, u"Дозвонились..."_s)), qPrintable(lines.join(u'\n')));
        if (loads) {
            QCOMPARE(lines.value(2), line(kA01, dialLine));
            QVERIFY2(lines.contains(line(kA01, u"Автоообмен завершен без ошибок!"_s)),
                qPrintable(lines.join(u'\n')));
        } else {
            // Nothing but the error and the closing line may follow a refusal: the archive is not
            // copied and 1C is not started.
            QCOMPARE(lines.mid(2),
                (QStringList { error(kA01, u"Ошибка! Не получается дозвониться."_s),
                    line(kA01, u"Выход с процесса загрузки"_s) }));
        }
        QVERIFY(f.column(s.a01Id, u"LastDoRead"_s).isValid() == loads);
    }

    // 1C has done its part here, and the delivery fails afterwards because the target folder does
    // not exist. The history gets the system's reason first and the job's own error after it, and
    // LastDoWrite stays unset because the archive never arrived.
    void deliveryCopyFails()
    {
        JobFixture f;
        ExchangeStand s(f);
        const QString target = f.file(u"нет папки/A011.zip"_s);
        f.setColumn(s.a01Id, u"SendLocalFilename"_s, target);
        s.run(u"unload"_s, s.a01Id);
        QCOMPARE(f.lines(),
            (QStringList { line(kA01, u"Вход в процесс выгрузки"_s), line(kA01, kNewTitle),
                line(kA01, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s),
                local(kA01,
                    u"Копируем файл из "_s + quoted(s.a01.outgoingArchive()) + u" в "_s + quoted(target)
                        + u"..."_s),
                error(kA01, u"Не удается создать файл \""_s + target + u"\": нет такого файла или папки"_s),
                local(kA01, u"Ошибка! Невозможно скопировать файл."_s, true),
                line(kA01, u"Выход с процесса выгрузки"_s) }));
        QVERIFY(!f.column(s.a01Id, u"LastDoWrite"_s).isValid());
    }
};

QTEST_MAIN(TestExchangeFailures)
#include "TestExchangeFailures.moc"
