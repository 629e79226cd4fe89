/*
 * Runs exchange jobs, failing and passing, and checks the alert letters and history lines that
 * follow from them. An AlertStand ties a job fixture, the exchange stand, a local SMTP server and
 * two signal spies together. A test runs a job to its end, waits on a spy for the outcome of the
 * letter, and then compares what the server recorded with the lines in the host's history. The
 * stand's clock is frozen and the tests step it by hand, since a base gets at most one letter an
 * hour. The throttle behind that rule is also tested alone, with times passed in.
 */
#include "ExchangeStand.h"
#include "archive/TArcThread.h"
#include "jobs/AlertThrottle.h"
#include "platform/MailLetter.h"
#include "platform/NetTimeouts.h"
#include "tests/support/FaultServer.h"
#include "tests/support/PostfixServer.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Only this address is configured, so it has to show up both as the recipient and as the sender of
// a letter.
const QString kAdmin = u"admin@example.org"_s;
// The password the stand's server accepts; a letter must never contain it.
const QString kSmtpPassword = u"mailpw"_s;

// An exchange stand whose host sends alert letters to a real SMTP server (TLS, AUTH LOGIN).
struct AlertStand
{
    // The TLS mode is needed twice: for the server's options, which are fixed when smtp is
    // constructed, and for the alert options below. Both sides must agree or no letter gets
    // through.
    explicit AlertStand(const QString& password = kSmtpPassword, int tls = AlertOptions::Tls)
        : smtp(serverFor(tls))
    {
        // OpenSSL reads its default root certificates from the file named here, so the server's
        // test certificate can be verified. The variable holds for the whole process.
        qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
        // The fixture's clock normally runs fast, so the time spent waiting for a letter would eat
        // into the throttle's hour. Frozen, it moves only when a test advances it.
        f.clock->setFrozen(true);
        // The server has to run before its port is read below. A constructor cannot end a test, so
        // the result is kept for the test to check.
        started = smtp.start();
        AlertOptions alert;
        alert.email = kAdmin;
        alert.host = u"localhost"_s;
        alert.port = smtp.port();
        alert.tls = tls;
        alert.login = u"sender"_s;
        alert.password = password;
        alert.onError = true;
        f.host->setAlertOptions(alert);
    }

    // A server that speaks TLS from the first byte, or one that wants STARTTLS before AUTH.
    static SmtpTlsServer::Options serverFor(int tls)
    {
        SmtpTlsServer::Options options = SmtpTlsServer::secureOptions();
        options.startTls = tls == AlertOptions::StartTls;
        return options;
    }

    // Picks from the server's record, in order, the events of one command: "AUTH" tells how often
    // a login was tried, "DATA" gives the letters taken.
    QList<QJsonObject> events(const QString& command) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& event : smtp.events()) {
            if (event.value(u"cmd"_s).toString() == command)
                found << event;
        }
        return found;
    }
    // The subjects of the letters the server took, in order.
    QStringList subjects() const
    {
        QStringList found;
        for (const QJsonObject& letter : events(u"DATA"_s))
            found << letter.value(u"subject"_s).toString();
        return found;
    }
    // A load of A01 finds no archive in the exchange folder and fails.
    void failingLoad() { s.run(u"load"_s, s.a01Id); }

    // The order of these members matters: s keeps a reference to f, and the spies attach to f's
    // host, so f must be built first and destroyed last.
    JobFixture f;
    ExchangeStand s { f };
    SmtpTlsServer smtp;
    bool started = false;
    QSignalSpy sent { f.host.get(), &ThreadedJobHost::alertSent };
    QSignalSpy failed { f.host.get(), &ThreadedJobHost::alertFailed };
};

// With marks, an error line gets "!!!" in front, the form it has in a letter's body; without them
// the text is as the history holds it.
QStringList lineTexts(const TestJobHost& host, bool withMarks)
{
    QStringList texts;
    for (const TestJobHost::Line& line : host.lines())
        texts << (withMarks && line.isError ? u"!!!"_s : QString()) + line.text;
    return texts;
}

} // namespace

// Except for throttle(), each test builds a stand of its own, so letters and held-back failures
// are counted from zero.
class TestAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failingLoadSendsItsLines_data()
    {
        QTest::addColumn<int>("tls");
        QTest::newRow("TLS from the first byte") << int(AlertOptions::Tls);
        QTest::newRow("STARTTLS") << int(AlertOptions::StartTls);
    }

    // Compares one letter field by field with the job that caused it, over both ways of starting
    // TLS.
    void failingLoadSendsItsLines()
    {
        QFETCH(int, tls);
        AlertStand a(kSmtpPassword, tls);
        QVERIFY2(a.started, qPrintable(a.smtp.errorText()));
        a.failingLoad();
        // Taken before the wait for the letter: sending adds a mail line to the history, and that
        // line must not be expected in the body.
        const QStringList jobLines = lineTexts(*a.f.host, true);
        QVERIFY(jobLines.size() >= 3);
        QVERIFY(jobLines.last().endsWith(u"[Филиал A01] - Выход с процесса загрузки"_s));
        QTRY_COMPARE_WITH_TIMEOUT(a.sent.size(), 1, 20000);
        QCOMPARE(a.failed.size(), 0);

        const QList<QJsonObject> letters = a.events(u"DATA"_s);
        QCOMPARE(letters.size(), 1);
        const QJsonObject letter = letters.first();
        QCOMPARE(letter.value(u"subject"_s).toString(), u"Меридекс: ошибка обмена Филиал A01"_s);
        QCOMPARE(letter.value(u"to"_s).toString(), kAdmin);
        QCOMPARE(letter.value(u"from"_s).toString(), kAdmin);
        QVERIFY(!letter.value(u"multipart"_s).toBool());
        QVERIFY(letter.value(u"raw_headers"_s).toString().contains(u"charset=utf-8"_s, Qt::CaseInsensitive));
        // The body carries exactly the job's lines, in order and with their marks. Skipping empty
        // parts drops the piece after the final line break.
        QCOMPARE(letter.value(u"body"_s).toString().split(u"\r\n"_s, Qt::SkipEmptyParts), jobLines);
        const QString whole = letter.value(u"raw_headers"_s).toString() + letter.value(u"body"_s).toString();
        // Headers and body are searched together, for the mail password as well as the password of
        // the 1C base.
        for (const QString& secret : { kSmtpPassword, ExchangeStand::oneSPassword() })
            QVERIFY2(!whole.contains(secret), qPrintable(secret));

        // The history says so, after the job's own lines.
        const QStringList history = lineTexts(*a.f.host, false);
        QCOMPARE(history.size(), jobLines.size() + 1);
        QVERIFY2(
            history.last().endsWith(u"[Оповещение] - Письмо-оповещение отправлено на admin@example.org"_s),
            qPrintable(history.last()));
        QCOMPARE(a.f.host->lines().last().category, u"Mail"_s);
    }

    // An unload of the central base needs no incoming archive, so it passes on a fresh stand.
    void passingJobSendsNone()
    {
        AlertStand a;
        QVERIFY2(a.started, qPrintable(a.smtp.errorText()));
        a.s.run(u"unload"_s, a.s.centralId);
        QVERIFY2(!a.f.host->lines().isEmpty() && !a.f.host->lines().last().isError,
            qPrintable(lineTexts(*a.f.host, true).join(u'\n')));
        for (const TestJobHost::Line& line : a.f.host->lines())
            QVERIFY2(!line.isError, qPrintable(line.text));
        // A letter would have been queued at the job's end; a trial letter behind it shows the queue is
        // empty.
        a.f.host->sendTestAlert(a.f.host->alertOptions());
        QTRY_COMPARE_WITH_TIMEOUT(a.sent.size(), 1, 20000);
        const QList<QJsonObject> letters = a.events(u"DATA"_s);
        QCOMPARE(letters.size(), 1);
        // Letters leave in queue order, so a letter from the job would stand first here, even if
        // the trial letter were still on its way when the count was taken.
        QCOMPARE(letters.first().value(u"subject"_s).toString(), u"Меридекс: проверка оповещения"_s);
    }

    // The failures fall at minutes 0, 30, 59 and 61. The first writes a letter, the next two are
    // only counted, and the last writes again and reports 2.
    void oneLetterAnHour()
    {
        AlertStand a;
        QVERIFY2(a.started, qPrintable(a.smtp.errorText()));
        a.failingLoad();
        QTRY_COMPARE_WITH_TIMEOUT(a.sent.size(), 1, 20000);
        // Within the hour: counted, no letter. Half an hour later still within it.
        a.f.clock->advance(30 * 60 * 1000);
        a.failingLoad();
        a.f.clock->advance(29 * 60 * 1000);
        a.failingLoad();
        // The hour since the first letter is over: the next failure writes, and tells of the two between.
        a.f.clock->advance(2 * 60 * 1000);
        // Empties the history so that its first line below belongs to the last job; the letter
        // must begin with that line, not with lines of the jobs held back.
        a.f.host->clearRecords();
        a.failingLoad();
        QTRY_COMPARE_WITH_TIMEOUT(a.sent.size(), 2, 20000);
        const QList<QJsonObject> letters = a.events(u"DATA"_s);
        QCOMPARE(letters.size(), 2);
        const QString body = letters.last().value(u"body"_s).toString();
        QVERIFY2(
            body.contains(u"После предыдущего письма задания этой базы завершались с ошибкой ещё 2 раз(а)"_s),
            qPrintable(body));
        QVERIFY(!letters.first().value(u"body"_s).toString().contains(u"После предыдущего письма"_s));
        // The lines of the last job only.
        QVERIFY(body.startsWith(lineTexts(*a.f.host, true).first()));

        // Another base has an hour of its own. The trial letter queued behind its letter tells when the
        // queue is through, so a letter held back shows as a wrong list at once, not as a time-out.
        a.s.run(u"load"_s, a.s.a02Id);
        a.f.host->sendTestAlert(a.f.host->alertOptions());
        const QString trial = u"Меридекс: проверка оповещения"_s;
        QTRY_VERIFY_WITH_TIMEOUT(a.subjects().contains(trial), 20000);
        // The first two subjects are the letters of A01 checked above. After them the alert of A02
        // must come before the trial letter.
        QCOMPARE(a.subjects().mid(2), (QStringList { u"Меридекс: ошибка обмена Филиал A02"_s, trial }));
    }

    // The throttle on its own: failures as "<key>:<minutes from the start>" and what each gets, the
    // number of failures told in its letter or -1 when it is held back.
    void throttle_data()
    {
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QList<int>>("letters");
        QTest::newRow("the first failure writes") << QStringList { u"a:0"_s } << QList<int> { 0 };
        // Minutes 30 and 59 are held back. Minute 60 is exactly one hour after the letter and
        // already writes, telling 2, and it starts a new hour, so minute 61 is held back again.
        QTest::newRow("within the hour held back, told when it is over") << QStringList { u"a:0"_s, u"a:30"_s,
            u"a:59"_s, u"a:60"_s, u"a:61"_s } << QList<int> { 0, -1, -1, 2, -1 };
        // Base b writes at minute 1, is held back at 3 and writes again at 61, telling 1: the
        // failure of a at minute 2 is not counted for b.
        QTest::newRow("another base has an hour of its own") << QStringList { u"a:0"_s, u"b:1"_s, u"a:2"_s,
            u"b:3"_s, u"b:61"_s } << QList<int> { 0, 0, -1, -1, 1 };
        // A failure dated before the last letter writes at once and tells of the one held back at
        // minute 10. Otherwise a clock set back two hours would keep the base silent for three.
        // The hour then counts from the new time, so -119 is held back.
        QTest::newRow("clock set back before the last letter")
            << QStringList { u"a:0"_s, u"a:10"_s, u"a:-120"_s, u"a:-119"_s } << QList<int> { 0, -1, 1, -1 };
    }

    void throttle()
    {
        QFETCH(QStringList, failures);
        QFETCH(QList<int>, letters);
        const QDateTime start(QDate(2024, 3, 5), QTime(10, 0));
        AlertThrottle throttle;
        QList<int> got;
        for (const QString& failure : std::as_const(failures)) {
            // The key stands before the colon and the minutes after it; they may be negative, so
            // "a:-120" is a failure of a at 08:00.
            const std::optional<int> told = throttle.failed(
                failure.section(u':', 0, 0), start.addSecs(failure.section(u':', 1).toInt() * 60));
            // An empty result means no letter, which differs from 0, a letter with no earlier
            // failures to tell of.
            got << (told ? *told : -1);
        }
        QCOMPARE(got, letters);
    }

    // The server turns the login down, so the alert ends as one error line in the history and no
    // letter is taken.
    void refusingServerGivesOneLine()
    {
        AlertStand a(u"неверный пароль"_s);
        QVERIFY2(a.started, qPrintable(a.smtp.errorText()));
        a.failingLoad();
        const qsizetype jobLines = a.f.host->lines().size();
        QTRY_COMPARE_WITH_TIMEOUT(a.failed.size(), 1, 20000);
        QCOMPARE(a.f.host->lines().size(), jobLines + 1);
        const TestJobHost::Line& line = a.f.host->lines().last();
        QVERIFY(line.isError);
        QVERIFY2(
            line.text.contains(
                u"[Оповещение] - Ошибка! Не удалось отправить письмо-оповещение на admin@example.org: "_s),
            qPrintable(line.text));
        // 535 is the SMTP reply for failed authentication. The line must pass on the server's
        // reason without the password that was tried.
        QVERIFY2(line.text.contains(u"535"_s), qPrintable(line.text));
        QVERIFY(!line.text.contains(u"неверный"_s));

        // Nothing follows from the failed letter itself, and the next failure within the hour asks for none.
        a.failingLoad();
        // No signal comes when no letter is due, so a short wait gives a stray one time to show. A
        // retry would appear as a second AUTH event.
        QTest::qWait(300);
        QCOMPARE(a.failed.size(), 1);
        QCOMPARE(a.events(u"AUTH"_s).size(), 1);
        QCOMPARE(a.events(u"DATA"_s).size(), 0);
        int alertLines = 0;
        for (const TestJobHost::Line& each : a.f.host->lines())
            alertLines += each.text.contains(u"[Оповещение]"_s) ? 1 : 0;
        QCOMPARE(alertLines, 1);
    }

    // The server takes the connection but sends no greeting, so the letter stays pending until its
    // timeout while the job has to finish regardless.
    void silentServerDoesNotHoldTheJob()
    {
        AlertStand a;
        QVERIFY2(a.started, qPrintable(a.smtp.errorText()));
        FaultServer silent({ u"smtp"_s, u"silent"_s, {}, {}, {} });
        QVERIFY2(silent.start(), qPrintable(silent.errorText()));
        // These defaults are shared by the whole process, so the old values are kept and put back
        // once the letter has failed.
        const NetTimeouts saved = NetTimeouts::defaults();
        // The timeouts must run out within the 20-second wait below.
        NetTimeouts::setDefaults({ 5000, 5000 });
        AlertOptions alert = a.f.host->alertOptions();
        alert.port = silent.port();
        alert.tls = AlertOptions::NoTls;
        a.f.host->setAlertOptions(alert);
        a.failingLoad();
        // The job is over while its letter still waits for the server's greeting.
        QVERIFY(a.f.host->listsEmpty());
        QCOMPARE(a.failed.size() + a.sent.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.failed.size(), 1, 20000);
        NetTimeouts::setDefaults(saved);
        QVERIFY(a.f.host->lines().last().text.contains(u"Не удалось отправить письмо-оповещение"_s));
    }

    // The alert letter greets as the exchange letters do, so a postfix that refuses bare host names
    // delivers it.
    void alertThroughPostfix()
    {
        PostfixServer postfix;
        QVERIFY2(postfix.start(), qPrintable(postfix.errorText()));
        AlertStand a;
        // Built from scratch, not from the stand's options, so no login or password is set and the
        // letter goes to postfix, not to the stand's own server.
        AlertOptions alert;
        alert.email = u"admin@example.test"_s;
        alert.host = u"127.0.0.1"_s;
        alert.port = postfix.port();
        alert.tls = AlertOptions::NoTls;
        alert.onError = true;
        a.f.host->setAlertOptions(alert);
        a.failingLoad();
        // Waits for either outcome, so a refusal shows up in the next check with the server's
        // reason and not as a time-out.
        QTRY_COMPARE_WITH_TIMEOUT(a.sent.size() + a.failed.size(), 1, 20000);
        QVERIFY2(a.failed.isEmpty(), qPrintable(a.f.host->lines().last().text));
        QVERIFY2(postfix.waitForLetters(1), qPrintable(postfix.errorText()));
        QCOMPARE(MailLetter::fromBytes(postfix.letters().first().toUtf8()).subject(),
            u"Меридекс: ошибка обмена Филиал A01"_s);
    }

    // The archive job belongs to no base, yet its failure must raise an alert like that of an
    // exchange job.
    void archiveJobFailure()
    {
        AlertStand a;
        QVERIFY2(a.started, qPrintable(a.smtp.errorText()));
        a.f.host->setArchiveJob([](JobHost& host) { return new TArcThread(host); });
        ArcOptions arc;
        // This folder does not exist, which is what makes the job fail.
        arc.dbPath = a.f.file(u"нет такой базы"_s);
        arc.path = a.f.file(u"archives"_s);
        a.f.host->setArcOptions(arc);
        a.f.host->startArchive();
        QVERIFY(a.f.runIdle());
        QTRY_COMPARE_WITH_TIMEOUT(a.sent.size(), 1, 20000);
        const QJsonObject letter = a.events(u"DATA"_s).first();
        // With no base name to show, the subject names the job by the path it was to archive.
        QCOMPARE(letter.value(u"subject"_s).toString(),
            u"Меридекс: ошибка обмена Архивация \""_s + arc.dbPath + u"\""_s);
        QVERIFY(letter.value(u"body"_s).toString().contains(u"[Архивация] - Ошибка! Не правильный путь"_s));
    }

    // Switching off alerts on errors stops the letter of a failed job, but a trial letter asked
    // for by hand still goes out.
    void offWritesNothing()
    {
        AlertStand a;
        QVERIFY2(a.started, qPrintable(a.smtp.errorText()));
        AlertOptions alert = a.f.host->alertOptions();
        alert.onError = false;
        a.f.host->setAlertOptions(alert);
        a.failingLoad();
        a.f.host->sendTestAlert(a.f.host->alertOptions());
        QTRY_COMPARE_WITH_TIMEOUT(a.sent.size(), 1, 20000);
        QCOMPARE(a.events(u"DATA"_s).size(), 1);
        QCOMPARE(
            a.events(u"DATA"_s).first().value(u"subject"_s).toString(), u"Меридекс: проверка оповещения"_s);
    }
};

QTEST_GUILESS_MAIN(TestAlerts)
#include "TestAlerts.moc"
