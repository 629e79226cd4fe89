/*
 * Runs unload and load jobs that exchange archives by mail and checks what they leave behind:
 * message lines, letters in the boxes, files, records in the bases and received codes. MailWorld
 * joins the job fixture, the stand of bases, a Dovecot and an SMTP server that delivers into its
 * boxes, so one job can fetch what another sent. A typical test starts the servers, points bases
 * at them, prepares packages or letters, runs a job and takes its lines, which also clears them
 * for the next job. The expected lists are put together from small functions that each return the
 * lines of one stage.
 */
#include "platform/MailLetter.h"
#include "platform/SystemErrorText.h"
#include "platform/ZipArchive.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/PostfixServer.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/transports/TransportStand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCentral = u"ЦБ"_s;
const QString kA01 = u"Филиал A01"_s;
const QString kA02 = u"Филиал A02"_s;
const QString kNewTitle = u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s;
// No sender address is set in useMail(), and the letters are expected to carry this login as their
// sender.
const QString kSmtpUser = u"exchange@example.test"_s;
const QString kSmtpPassword = u"smtp-пароль-7"_s;
const QString kPopPassword = u"pop#Secret-1"_s;

QString run1C(const QString& name, const QString& folder)
{
    return line(name, u"Запускаем 1С для автообмена ["_s + folder + u"]..."_s);
}

// Dovecot with a box for each base and the SMTP server delivering into those boxes.
struct MailWorld
{
    // The stand is constructed from the fixture, so f has to be declared before s. Members are
    // destroyed in reverse order, which takes the servers and the stand down before the fixture.
    JobFixture f;
    ExchangeStand s { f };
    DovecotServer pop;
    // The pointer is null until start() has brought up Dovecot. useMail() and letters()
    // dereference it without a check, so start() must have succeeded before either is called.
    std::unique_ptr<SmtpTlsServer> smtp;
    // Lines of finished jobs are collected here because take() clears them at the host. A search
    // for passwords can then cover a whole test instead of its last job.
    QStringList seen;

    MailWorld()
    {
        // The box "office" belongs to no base; it receives the letters of the test that sends
        // several codes to one address.
        for (const QString& user : { u"central"_s, u"a01"_s, u"a02"_s, u"office"_s })
            pop.addUser(user, kPopPassword);
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
    }

    bool start()
    {
        // Dovecot goes first, since the SMTP server is given the root of its mail directories to
        // deliver into. Failure is reported only by the result and a warning, so callers have to
        // wrap the call in QVERIFY.
        if (!pop.start()) {
            qWarning("%s", qPrintable(pop.errorText()));
            return false;
        }
        SmtpTlsServer::Options options = SmtpTlsServer::secureOptions(pop.maildirRoot());
        options.user = kSmtpUser;
        options.password = kSmtpPassword;
        smtp = std::make_unique<SmtpTlsServer>(options);
        if (!smtp->start()) {
            qWarning("%s", qPrintable(smtp->errorText()));
            return false;
        }
        return true;
    }

    // The base fetches from its own box and sends to the given addresses, over TLS with AUTH LOGIN.
    void useMail(qint32 id, const QString& box, const QString& recHeader, const QString& sendEmail,
        const QString& sendHeader)
    {
        // Both ports are read from running servers, so a base can be pointed at them only after
        // start().
        const quint16 popPort = pop.port();
        const quint16 smtpPort = smtp->port();
        updateBase(id, [&](BaseRecord& b) {
            b.recMailFTP = 1;
            b.recPOP = u"127.0.0.1"_s;
            b.recPort = QString::number(popPort);
            b.recLogin = box;
            b.recPsw = kPopPassword;
            b.recHeader = recHeader;
            b.recDelFile = true;
            b.sendMailFTP = 1;
            // The certificate is checked against this name, so SMTP is addressed as localhost. No
            // encryption is set for POP3 above, and there the bare address will do.
            b.sendSMTP = u"localhost"_s;
            b.sendPort = QString::number(smtpPort);
            b.sendTLS = true;
            b.sendAuth = true;
            b.sendLogin = kSmtpUser;
            b.sendPsw = kSmtpPassword;
            b.sendEmail = sendEmail;
            b.sendHeader = sendHeader;
        });
    }

    // The peripherals' packages unloaded by folder (A01's with a record), A02's already in the central
    // base's PC folder, and the central base fetching its own box.
    bool centralAwaitsA01()
    {
        // These unloads have to run before useMail() below gives the central base its mail
        // settings, and while both peripherals still exchange by folder: their packages are then
        // found as files.
        s.a01.addRecord(u"заказ из A01"_s);
        s.run(u"unload"_s, s.a01Id);
        s.run(u"unload"_s, s.a02Id);
        QDir().mkpath(s.central.folder() + u"/PC"_s);
        // QFile::copy does not overwrite, so false can also mean that an archive of A02 is already
        // in place. The folder is made first, because copy does not create it.
        if (!QFile::copy(s.exchangeFile(u"A021.zip"_s), s.central.incomingArchive(u"A02"_s)))
            return false;
        // This removes the lines of the two preparatory unloads, so the test's next take() returns
        // its own job only.
        take();
        useMail(s.centralId, u"central"_s, QString(), QString(), QString());
        return true;
    }

    /// The lines of the jobs run since the last call.
    QStringList take()
    {
        // The lines must be read before the records are cleared. Calling take() right after a job
        // is what keeps the comparisons apart; a forgotten call shows up as extra lines in the
        // next one.
        const QStringList lines = f.lines();
        seen += lines;
        f.host->clearRecords();
        return lines;
    }

    QList<QJsonObject> letters() const
    {
        // A letter counts once its DATA event is logged, and that event holds sender, recipient,
        // subject and attachments. The list covers the whole life of the server, so a test with
        // several unloads has to skip the earlier letters itself.
        QList<QJsonObject> data;
        for (const QJsonObject& event : smtp->events()) {
            if (event.value(u"cmd"_s).toString() == u"DATA"_s)
                data.append(event);
        }
        return data;
    }
};

QStringList sendLines(const QString& name, const QStringList& subjects, const QStringList& recipients)
{
    // The two lists run in parallel and must be equally long, because recipients is indexed by the
    // position in subjects. Opening and closing lines appear once around all the letters: a job
    // sends them in one session.
    QStringList lines = mailOpening(name);
    for (qsizetype i = 0; i < subjects.size(); ++i)
        lines << mail(name, u"Формируем письмо"_s)
              << mail(name,
                     u"Отправка письма с темой "_s + quoted(subjects.at(i)) + u" на "_s
                         + quoted(recipients.at(i)))
              << mail(name, u"Письмо отправлено."_s);
    return lines + mailClosing(name);
}

// The letter is deleted only after the load has passed (mailDeletion).
QStringList fetchLines(const QString& name, const QDateTime& date, const QString& path)
{
    // Tests rely on the order and number of these five lines. Some keep the first four with mid(0,
    // 4), others insert a line at index 4, which puts it just before the line about writing the
    // file.
    return { mail(name, u"Получаем к-во писем на сервере"_s), mail(name, u"Ищем нужное письмо..."_s),
        letterFound(name, date), mail(name, u"Загружаем письмо..."_s),
        mail(name, u"Записываем файл в "_s + path) };
}

// A passing load of a base: its own lines from the 1C run on, with the letters deleted afterwards.
QStringList passedLoad(const QString& name, const QString& folder, int deleted, bool newTitle = true)
{
    // Pass newTitle as false for a base that has already run 1C in the same test, since the line
    // about creating the title is expected only at the first run. With deleted at 0 the deletion
    // lines are left out altogether; otherwise it is the number of letters removed.
    QStringList lines;
    if (newTitle)
        lines << line(name, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s);
    lines << line(name, u"Запускаем 1С для автообмена ["_s + folder + u"]..."_s)
          << line(name, u"Автоообмен завершен без ошибок!"_s)
          << line(name, u"Помечаем последнее время обновления"_s);
    if (deleted > 0)
        lines += mailDeletion(name, deleted);
    return lines << line(name, u"Выход с процесса загрузки"_s);
}

QStringList notFoundLines(const QString& name)
{
    // Finding nothing is no error in itself. The load goes on with whatever archive lies on disk,
    // so a caller has to add the lines of what happens next.
    return { mail(name, u"Получаем к-во писем на сервере"_s), mail(name, u"Ищем нужное письмо..."_s),
        mail(name, u"Нужное письмо не найдено. Проверим, есть ли файл на диске..."_s) };
}

// What the SMTP server read of each letter: recipient, subject, attachment names.
QStringList described(const QList<QJsonObject>& letters)
{
    QStringList result;
    for (const QJsonObject& l : letters) {
        QStringList names;
        for (const QJsonValue& n : l.value(u"attachments"_s).toArray())
            names.append(n.toString());
        result.append(l.value(u"from"_s).toString() + u" -> "_s + l.value(u"to"_s).toString() + u": "_s
            + l.value(u"subject"_s).toString() + u" ["_s + names.join(u',') + u']');
    }
    return result;
}

} // namespace

// Each test that uses MailWorld creates TrustTestCa ahead of it. The test CA is thus in force
// before a job opens a TLS session, and as locals are destroyed in reverse order, it outlives the
// servers.
class TestMailTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(
            TestCertificates::instance().isValid(), qPrintable(TestCertificates::instance().errorText()));
    }

    // Every base sends by SMTP over TLS with AUTH LOGIN into the peer's box and fetches its own box by
    // POP3: the records of each base reach the others.
    void basesExchangeByMail()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        // The central base serves two codes, so its receiving header can stay empty: the load
        // looks for a letter of each code. With a single code an empty header finds nothing, as a
        // row of scanOfTheBox shows.
        w.useMail(s.centralId, u"central"_s, QString(), u"a01@example.test, a02@example.test"_s, QString());
        // The last digit of a name tells the direction. A011.zip goes from A01 to the central
        // base, and A010.zip comes back from there.
        w.useMail(s.a01Id, u"a01"_s, u"A010.zip"_s, u"central@example.test"_s, u"A011.zip"_s);
        w.useMail(s.a02Id, u"a02"_s, u"A020.zip"_s, u"central@example.test"_s, u"A021.zip"_s);
        s.a01.addRecord(u"заказ из A01"_s);
        s.a02.addRecord(u"заказ из A02"_s);
        s.central.addRecord(u"прайс ЦБ"_s);

        for (const OneCBase* p : { &s.a01, &s.a02 }) {
            const QString name = u"Филиал "_s + p->code();
            s.run(u"unload"_s, p == &s.a01 ? s.a01Id : s.a02Id);
            QCOMPARE(w.take(),
                (QStringList { line(name, u"Вход в процесс выгрузки"_s), line(name, kNewTitle),
                     run1C(name, p->folder()) }
                    + sendLines(name, { p->code() + u"1.zip"_s }, { u"central@example.test"_s })
                    + QStringList { line(name, u"Помечаем последнее время обновления"_s),
                        line(name, u"Выход с процесса выгрузки"_s) }));
        }
        QCOMPARE(described(w.letters()),
            (QStringList { kSmtpUser + u" -> central@example.test: A011.zip [A011.zip]"_s,
                kSmtpUser + u" -> central@example.test: A021.zip [A021.zip]"_s }));
        // Equal sizes show that the attachment came through the mail encoding without loss or
        // padding.
        QCOMPARE(w.letters().first().value(u"sizes"_s).toArray().first().toInt(),
            int(QFileInfo(s.a01.outgoingArchive()).size()));
        // The two unloads so far sent one letter each in a session of their own, so two logins are
        // due. Checking only the mechanism would let a rejected login through, hence the test of
        // ok.
        int logins = 0;
        for (const QJsonObject& event : w.smtp->events()) {
            if (event.value(u"cmd"_s).toString() == u"AUTH"_s) {
                QCOMPARE(event.value(u"mechanism"_s).toString(), u"LOGIN"_s);
                QVERIFY(event.value(u"ok"_s).toBool());
                ++logins;
            }
        }
        QCOMPARE(logins, 2);

        // The central base takes one letter per code and deletes it.
        const QString box = w.pop.maildir(u"central"_s);
        // Both dates are taken from the box before the load, since the letters are gone afterwards
        // and the expected lines quote the dates.
        const QDateTime fromA01 = letterDate(box, u"A011.zip"_s);
        const QDateTime fromA02 = letterDate(box, u"A021.zip"_s);
        QVERIFY(fromA01.isValid() && fromA02.isValid());
        s.run(u"load"_s, s.centralId);
        // Both codes are served in one POP3 session, with the steps from counting to writing
        // repeated for each. The deletion lines come after the 1C run, when the load is known to
        // have passed.
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s) } + mailOpening(kCentral)
                + fetchLines(kCentral, fromA01, s.central.incomingArchive(u"A01"_s))
                + fetchLines(kCentral, fromA02, s.central.incomingArchive(u"A02"_s)) + mailClosing(kCentral)
                + passedLoad(kCentral, s.central.folder(), 2)));
        QVERIFY(s.central.hasRecord(u"заказ из A01"_s, u"A01"_s));
        QVERIFY(s.central.hasRecord(u"заказ из A02"_s, u"A02"_s));
        QCOMPARE(w.pop.letterCount(u"central"_s), 0);
        QCOMPARE(f_receivedCodes(w), (QStringList { u"A01"_s, u"A02"_s }));

        // The central base sends each peripheral its own archive, to the address of its code.
        w.f.clock->takePauses();
        s.run(u"unload"_s, s.centralId);
        // A pause of 2 s before each letter keeps a server that limits the rate from refusing one.
        QCOMPARE(w.f.clock->takePauses().count(2000), 2);
        // There is no line about a new title: the load of the central base above has already
        // created it.
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s), run1C(kCentral, s.central.folder()) }
                + sendLines(kCentral, { u"A010.zip"_s, u"A020.zip"_s },
                    { u"a01@example.test"_s, u"a02@example.test"_s })
                + QStringList { line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса выгрузки"_s) }));
        // The first two letters are those from A01 and A02 checked earlier, so mid(2) leaves the
        // pair sent by the central base.
        QCOMPARE(described(w.letters().mid(2)),
            (QStringList { kSmtpUser + u" -> a01@example.test: A010.zip [A010.zip]"_s,
                kSmtpUser + u" -> a02@example.test: A020.zip [A020.zip]"_s }));

        for (const OneCBase* p : { &s.a01, &s.a02 }) {
            const QString name = u"Филиал "_s + p->code();
            const QString user = p->code().toLower();
            const QDateTime date = letterDate(w.pop.maildir(user), p->code() + u"0.zip"_s);
            s.run(u"load"_s, p == &s.a01 ? s.a01Id : s.a02Id);
            QCOMPARE(w.take(),
                (QStringList { line(name, u"Вход в процесс загрузки"_s) } + mailOpening(name)
                    + fetchLines(name, date, p->incomingArchive()) + mailClosing(name)
                    + passedLoad(name, p->folder(), 1, false)));
            QVERIFY(p->hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
            const QString other = p == &s.a01 ? u"A02"_s : u"A01"_s;
            // This record made two trips. The order from A01 went to the central base in A011.zip
            // and reached A02 in A020.zip, and the one from A02 travelled the other way.
            QVERIFY(p->hasRecord(u"заказ из "_s + other, other));
            QCOMPARE(w.pop.letterCount(user), 0);
        }
        QVERIFY(w.f.host->listsEmpty());
        QString offending;
        // The search covers only lines that went through take(), so each job of this test is
        // followed by a call of it.
        QVERIFY2(
            freeOfSecrets(w.seen, { kPopPassword, kSmtpPassword, ExchangeStand::oneSPassword() }, &offending),
            qPrintable(offending));
    }

    void scanOfTheBox_data()
    {
        // Subjects and ages run in parallel, in the order the letters enter the box, and taken
        // counts from 1. The scan goes from the highest number down. The test sets recOld to 3,
        // under which 30 hours still pass while 240 hours are too old.
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QList<int>>("ageHours"); // -1: a broken Date
        QTest::addColumn<QString>("recHeader");
        QTest::addColumn<bool>("deleteFound");
        QTest::addColumn<int>("taken"); // letter number, 0: none

        const QString other = u"Прочее"_s;
        const QString header = u"A010.zip"_s;
        // Letters 1 and 2 match and are an hour old, yet the result is 0: a letter past the age
        // limit ends the scan whatever lies below it.
        QTest::newRow("letter 3 too old: 5 and 4 examined, the scan stops at 3")
            << QStringList { header, header, other, other, other } << QList<int> { 1, 1, 240, 1, 1 } << header
            << true << 0;
        // Letter 2 is met first but is 30 hours old, so letter 1 with its 2 hours replaces it: the
        // date decides, not the number. Its subject also shows that containing the header is
        // enough.
        QTest::newRow("the later of two matching letters, and only it deleted")
            << QStringList { u"Обмен A010.zip"_s, header, other } << QList<int> { 2, 30, 1 } << header << true
            << 1;
        // Letter 2 is met first, and letter 1 with the same date does not displace it: only a
        // later date would.
        QTest::newRow("equal dates: the higher number")
            << QStringList { header, header } << QList<int> { 5, 5 } << header << true << 2;
        QTest::newRow("kept when not to be deleted")
            << QStringList { header, other } << QList<int> { 5, 1 } << header << false << 1;
        // The header of two spaces is empty once trimmed. Each subject contains an empty string,
        // so without a rule of its own such a header would match the first letter examined.
        QTest::newRow("empty RecHeader finds nothing")
            << QStringList { header, QString(), other } << QList<int> { 1, 1, 1 } << u"  "_s << true << 0;
        // Letter 2 is newer and has the higher number but spells the name with a small "a", so it
        // does not match. Letter 1 is taken although both its subject and the header have blanks
        // around them.
        QTest::newRow("subject and header trimmed, letter case counts")
            << QStringList { u"  Архив A010.zip  "_s, u"a010.zip"_s } << QList<int> { 3, 1 }
            << u" A010.zip "_s << true << 1;
        // Letter 3 has no usable date and is passed over, and letter 2 matches without one. Letter
        // 1, dated 20 hours ago, still wins over it.
        QTest::newRow("an undated letter neither stops the scan nor beats a dated one")
            << QStringList { header, header, other } << QList<int> { 20, -1, -1 } << header << true << 1;
        // From the top, letter 4 does not match, letter 3 matches without a date, letter 2 does
        // not match, and letter 1 is 240 hours old and ends the scan. Letter 3 remains as the only
        // candidate.
        QTest::newRow("an undated letter taken when no dated one matches")
            << QStringList { header, other, header, other } << QList<int> { 240, 1, -1, -1 } << header << true
            << 3;
    }

    // A one-code base: each letter carries a marker file and a real archive from the central base.
    void scanOfTheBox()
    {
        QFETCH(QStringList, subjects);
        QFETCH(QList<int>, ageHours);
        QFETCH(QString, recHeader);
        QFETCH(bool, deleteFound);
        QFETCH(int, taken);
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        s.central.addRecord(u"прайс ЦБ"_s);
        s.run(u"unload"_s, s.centralId); // by folder: exchange/A010.zip
        w.take();
        w.useMail(s.a01Id, u"a01"_s, recHeader, QString(), QString());
        // This has to follow useMail(), which sets recDelFile to true and would otherwise
        // overwrite the value of the row.
        updateBase(s.a01Id, [&](BaseRecord& b) {
            b.recOld = 3;
            b.recDelFile = deleteFound;
            b.baseCode = u"A01"_s; // with no letter, the age check looks at CP/A011.zip
        });

        QTemporaryDir dir;
        const QDateTime now = w.f.clock->now();
        QJsonArray box;
        QList<QDateTime> dates;
        for (qsizetype i = 0; i < subjects.size(); ++i) {
            const int hours = ageHours.at(i);
            // An age of -1 becomes an invalid QDateTime, which asks letter() for a broken Date.
            // The cut to whole seconds below must skip it, because the seconds of an invalid date
            // are undefined and could turn into a real one.
            QDateTime date = hours < 0 ? QDateTime() : now.addSecs(-3600LL * hours);
            // The header holds whole seconds.
            date = date.isValid() ? QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch()) : date;
            dates.append(date);
            // The marker's number equals the number of its letter. The marker found on disk
            // therefore tells which letter was fetched, and those found in the box tell which ones
            // stayed.
            box.append(letter(subjects.at(i), date,
                { attachment(u"marker-%1.txt"_s.arg(i + 1), markerFile(dir, u"marker-%1.txt"_s.arg(i + 1))),
                    attachment(u"A010.zip"_s, s.exchangeFile(u"A010.zip"_s)) }));
        }
        QVERIFY(w.pop.addLetters(box, u"a01"_s));

        w.f.clock->takePauses();
        s.run(u"load"_s, s.a01Id);
        // The server is given 3 s after STAT, and again after a DELE.
        QCOMPARE(w.f.clock->takePauses().count(3000), taken && deleteFound ? 2 : 1);
        const QString name = kA01;
        QStringList expected { line(name, u"Вход в процесс загрузки"_s) };
        expected += mailOpening(name);
        const QString cp = s.a01.folder() + u"/CP/"_s;
        // With nothing fetched the mail session still closes normally. The title is then created,
        // and the age check ends the job before 1C is started, so no start line is expected.
        if (taken == 0) {
            expected += notFoundLines(name);
            expected += mailClosing(name);
            expected << line(name, kNewTitle)
                     << error(name, u"Ошибка! Файл "_s + quoted(cp + u"A011.zip"_s) + u" устарел!"_s);
        } else {
            // The letter numbers start at 1 and the list index at 0. A letter without a date has
            // its own wording, because letterFound() needs a date to print.
            const QDateTime date = dates.at(taken - 1);
            expected << mail(name, u"Получаем к-во писем на сервере"_s)
                     << mail(name, u"Ищем нужное письмо..."_s)
                     << (date.isValid() ? letterFound(name, date)
                                        : mail(name, u"Найдено нужное письмо от (дата не указана)"_s))
                     << mail(name, u"Загружаем письмо..."_s)
                     << mail(name, u"Записываем файл в "_s + cp + u"marker-%1.txt"_s.arg(taken))
                     << mail(name, u"Записываем файл в "_s + cp + u"A010.zip"_s);
            expected += mailClosing(name);
            expected += passedLoad(name, s.a01.folder(), deleteFound ? 1 : 0);
        }
        // passedLoad() already ends with the exit line, so only the failing case has to add it.
        if (taken == 0)
            expected << line(name, u"Выход с процесса загрузки"_s);
        QCOMPARE(w.take(), expected);

        // Which marker arrived, and which letters are left in the box.
        QStringList markers = QDir(cp).entryList({ u"marker-*"_s }, QDir::Files);
        QCOMPARE(markers, taken ? QStringList { u"marker-%1.txt"_s.arg(taken) } : QStringList());
        QStringList left;
        // The raw files are read instead of asking the server. The marker's name stands in the
        // part headers, where it can be searched for as Latin-1 text even though the attachment's
        // content is encoded.
        for (const QString& file : maildirFiles(w.pop.maildir(u"a01"_s))) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            for (qsizetype i = 0; i < subjects.size(); ++i) {
                if (content.contains(u"marker-%1.txt"_s.arg(i + 1).toLatin1()))
                    left.append(QString::number(i + 1));
            }
        }
        // At most one letter may be missing: the one taken, and only if deletion was asked for.
        // Anything else gone from the box would be a lost package.
        QStringList expectedLeft;
        for (qsizetype i = 0; i < subjects.size(); ++i) {
            if (!(deleteFound && taken == i + 1))
                expectedLeft.append(QString::number(i + 1));
        }
        // The files come in no order that follows the letter numbers. Sorting them as text is
        // enough while the numbers have one digit; the longest row has five letters.
        left.sort();
        QCOMPARE(left, expectedLeft);
        if (taken)
            QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
    }

    // Several codes: "A021.zip" is A02's, "…|A01" is A01's. The letter of A01 comes first and is
    // deleted before A02's turn, which must still reach the letter numbered after it.
    void lettersOfSeveralCodes()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        s.a01.addRecord(u"заказ из A01"_s);
        s.a02.addRecord(u"заказ из A02"_s);
        s.run(u"unload"_s, s.a01Id); // by folder
        s.run(u"unload"_s, s.a02Id);
        w.take();
        w.useMail(s.centralId, u"central"_s, QString(), QString(), QString());
        const QDateTime now = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch());
        // The dates differ by an hour, so the expected lines tell the two letters apart and a
        // mix-up between the codes would show.
        const QDateTime first = now.addSecs(-7200);
        const QDateTime second = now.addSecs(-3600);
        // The first subject names no file at all, and its attachment is called "обмен.zip". The
        // code after the bar alone assigns it to A01, and on disk it gets the name of A01's
        // archive.
        QVERIFY(w.pop.addLetters(
            { letter(u"Обмен|A01"_s, first, { attachment(u"обмен.zip"_s, s.a01.outgoingArchive()) }),
                letter(u"A021.zip"_s, second, { attachment(u"A021.zip"_s, s.a02.outgoingArchive()) }) },
            u"central"_s));

        s.run(u"load"_s, s.centralId);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s) } + mailOpening(kCentral)
                + fetchLines(kCentral, first, s.central.incomingArchive(u"A01"_s))
                + fetchLines(kCentral, second, s.central.incomingArchive(u"A02"_s)) + mailClosing(kCentral)
                + passedLoad(kCentral, s.central.folder(), 2)));
        QVERIFY(s.central.hasRecord(u"заказ из A01"_s, u"A01"_s));
        QVERIFY(s.central.hasRecord(u"заказ из A02"_s, u"A02"_s));
        // The second deletion must hit the right letter although the first is already marked. An
        // empty box shows that both did.
        QCOMPARE(w.pop.letterCount(u"central"_s), 0);
        QCOMPARE(f_receivedCodes(w), (QStringList { u"A01"_s, u"A02"_s }));
    }

    // A load that fetched only A02 (A01's archive of an earlier exchange still lies in place); the
    // unload that sends only where something was loaded writes the one letter for A02.
    void unloadOnlyWhereLoaded()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        s.run(u"unload"_s, s.a01Id); // by folder
        s.run(u"unload"_s, s.a02Id);
        QDir().mkpath(s.central.folder() + u"/PC"_s);
        // The old archive of A01 has to be there, or 1C would find nothing for this code and the
        // whole load would fail.
        QVERIFY(QFile::copy(s.exchangeFile(u"A011.zip"_s), s.central.incomingArchive(u"A01"_s)));
        w.take();
        w.useMail(s.centralId, u"central"_s, QString(), u"a01@example.test, a02@example.test"_s, QString());
        const QDateTime date = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch() - 60);
        QVERIFY(w.pop.addLetters(
            { letter(u"A021.zip"_s, date, { attachment(u"A021.zip"_s, s.a02.outgoingArchive()) }) },
            u"central"_s));

        s.run(u"load"_s, s.centralId);
        // The lines for A01 end in "not found" and the session goes on to A02. One letter was
        // fetched, so one is deleted.
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s) } + mailOpening(kCentral)
                + notFoundLines(kCentral) + fetchLines(kCentral, date, s.central.incomingArchive(u"A02"_s))
                + mailClosing(kCentral) + passedLoad(kCentral, s.central.folder(), 1)));
        // A file that merely lay on disk does not make its code a received one; only a letter
        // fetched in this load does.
        QCOMPARE(f_receivedCodes(w), QStringList { u"A02"_s });

        // The last argument limits the unload to codes received before. A02 must still get the
        // second address of the list: skipping A01 may not shift the pairing of codes and
        // addresses.
        s.run(u"unload"_s, s.centralId, -1, true);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s), run1C(kCentral, s.central.folder()) }
                + sendLines(kCentral, { u"A020.zip"_s }, { u"a02@example.test"_s })
                + QStringList { line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса выгрузки"_s) }));
        QCOMPARE(described(w.letters()),
            QStringList { kSmtpUser + u" -> a02@example.test: A020.zip [A020.zip]"_s });
        QCOMPARE(w.pop.letterCount(u"a01"_s), 0);
        QCOMPARE(w.pop.letterCount(u"a02"_s), 1);
        QVERIFY(w.f.host->listsEmpty());
    }

    // Postfix as sites run it: a bare host name in the greeting is refused, the greeting the client
    // uses goes through; a greeting refused outright gets its own line, whenever postfix says so.
    void unloadThroughPostfix_data()
    {
        // The same "reject" rule fails at two different steps. With delayReject off Postfix
        // refuses the greeting itself; with it on, the greeting is answered and the refusal comes
        // only with the recipient.
        QTest::addColumn<QString>("heloRestrictions");
        QTest::addColumn<bool>("delayReject");
        QTest::addColumn<QString>("failedStep"); // empty: the letter goes
        QTest::newRow("bare names refused") << u"reject_non_fqdn_helo_hostname"_s << true << QString();
        QTest::newRow("greeting refused at once")
            << u"reject"_s << false << u"Ошибка! Невозможно подключились к почтовому серверу."_s;
        QTest::newRow("greeting refused at the recipient")
            << u"reject"_s << true << u"Ошибка! Невозможно отправить письмо."_s;
    }

    void unloadThroughPostfix()
    {
        QFETCH(QString, heloRestrictions);
        QFETCH(bool, delayReject);
        QFETCH(QString, failedStep);
        PostfixServer postfix({ heloRestrictions, delayReject, false });
        QVERIFY2(postfix.start(), qPrintable(postfix.errorText()));
        JobFixture f;
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        ExchangeStand s(f);
        updateBase(s.a01Id, [&](BaseRecord& b) {
            b.sendMailFTP = 1;
            b.sendSMTP = u"127.0.0.1"_s;
            b.sendPort = QString::number(postfix.port());
            b.sendEmail = u"central@example.test"_s;
            b.sendHeader = u"A011.zip"_s;
            b.sendLogin = u"a01@example.test"_s;
        });
        s.run(u"unload"_s, s.a01Id);

        const QString fqdn = PostfixServer::hostFqdn();
        // The greeting is expected to carry the host's full name, or the address in brackets where
        // there is none. SMTP allows this address form for a client without a name.
        const QString name = fqdn.isEmpty() ? u"[127.0.0.1]"_s : fqdn;
        // The message quotes Postfix's reply word for word, so the greeting's name has to be
        // filled in here as well.
        const QString reply = u"554 5.7.1 <%1>: Helo command rejected: Access denied"_s.arg(name);
        const QString server = u"127.0.0.1:"_s + QString::number(postfix.port());
        QStringList expected { line(kA01, u"Вход в процесс выгрузки"_s), line(kA01, kNewTitle),
            run1C(kA01, s.a01.folder()) };
        // The opening lines are split: the first two belong to each row, the last one only to
        // those where the greeting was accepted and the session could go on.
        expected += mailOpening(kA01).mid(0, 2);
        if (failedStep.isEmpty() || delayReject)
            expected << mailOpening(kA01).last() << mail(kA01, u"Формируем письмо"_s)
                     << mail(kA01, u"Отправка письма с темой \"A011.zip\" на \"central@example.test\""_s);
        if (failedStep.isEmpty()) {
            expected << mail(kA01, u"Письмо отправлено."_s) << mailClosing(kA01)
                     << line(kA01, u"Помечаем последнее время обновления"_s);
        } else if (delayReject) {
            // The reply talks of the greeting but arrives in answer to the address, so the message
            // has to name both. The step that failed is the sending, not the connecting.
            expected << error(kA01,
                u"Сервер %1 отклонил приветствие \"EHLO %2\" в ответ на адрес получателя "
                "central@example.test: %3"_s.arg(server, name, reply))
                     << mail(kA01, failedStep, true);
        } else {
            // A refused EHLO is followed by a try with HELO, and the line reports both answers,
            // which are the same here. The arg() with several arguments replaces in a single pass,
            // so a percent sign inside a reply would not be expanded again.
            expected << error(kA01,
                u"Сервер %1 отклонил приветствие \"EHLO %2\": %3; затем \"HELO %2\": %3"_s.arg(
                    server, name, reply))
                     << mail(kA01, failedStep, true);
        }
        expected << line(kA01, u"Выход с процесса выгрузки"_s);
        QCOMPARE(f.lines(), expected);
        if (failedStep.isEmpty()) {
            // Postfix delivers after it has accepted the letter, so the job may be over before the
            // letter is in place.
            QVERIFY2(postfix.waitForLetters(1), qPrintable(postfix.errorText()));
            // The Received header holds the name Postfix was given in the greeting. This is the
            // check on the other side that the client used the expected one.
            QVERIFY(postfix.letters().first().contains(u"Received: from "_s + name + u" ("_s));
            const MailLetter delivered = MailLetter::fromBytes(postfix.letters().first().toUtf8());
            QCOMPARE(delivered.attachments().size(), 1);
            QCOMPARE(delivered.attachments().first().fileName, u"A011.zip"_s);
        } else {
            QCOMPARE(postfix.letters().size(), 0);
        }
    }

    // Two packages wait in the box when 1C fails to load the newer one. The newer letter stays until a
    // load of it passes, and the older one, taken afterwards, replaces nothing on disk.
    void newerPackageOutlivesAFailedLoad_data()
    {
        QTest::addColumn<bool>("several");
        QTest::newRow("one code") << false;
        QTest::newRow("several codes, a letter per code") << true;
    }

    void newerPackageOutlivesAFailedLoad()
    {
        // The flag turns the exchange round. Without it the central base sends to A01, which has a
        // single code; with it A01 sends to the central base, which looks for a letter of each
        // code.
        QFETCH(bool, several);
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        // The sending base writes an older and a newer package of its records, by folder.
        OneCBase& sender = several ? s.a01 : s.central;
        OneCBase& receiver = several ? s.central : s.a01;
        const qint32 senderId = several ? s.a01Id : s.centralId;
        const qint32 receiverId = several ? s.centralId : s.a01Id;
        const QString name = several ? kCentral : kA01;
        const QString box = several ? u"central"_s : u"a01"_s;
        const QString file = several ? u"A011.zip"_s : u"A010.zip"_s;
        const QString incoming = several ? receiver.incomingArchive(u"A01"_s) : receiver.incomingArchive();
        QTemporaryDir dir;
        const QDateTime olderTime(QDate(2026, 1, 10), QTime(10, 0));
        const QDateTime newerTime(QDate(2026, 1, 10), QTime(11, 0));
        // The knob sets the time stamped on the entry inside the archive, 10:00 and then 11:00,
        // and this time is what the load compares. Both unloads write to the same exchange file,
        // so each package is copied aside, as 1000.zip and 1100.zip, before the next one replaces
        // it.
        for (const QDateTime& time : { olderTime, newerTime }) {
            sender.addRecord(time == olderTime ? u"первый пакет"_s : u"второй пакет"_s);
            sender.setKnob(u"EntryTime"_s, time.toString(u"yyyy-MM-dd HH:mm:ss"_s), u"Unload"_s);
            s.run(u"unload"_s, senderId);
            QVERIFY(QFile::copy(s.exchangeFile(file), dir.filePath(time.toString(u"HHmm"_s) + u".zip"_s)));
        }
        const QDateTime now = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch());
        // The letters' dates follow the packages: 1000.zip is in the letter two hours old and
        // 1100.zip in the one an hour old. The newest letter thus brings the newest package.
        QJsonArray letters { letter(
                                 file, now.addSecs(-7200), { attachment(file, dir.filePath(u"1000.zip"_s)) }),
            letter(file, now.addSecs(-3600), { attachment(file, dir.filePath(u"1100.zip"_s)) }) };
        // The central base also needs a package of A02. Without it 1C would fail on the missing
        // archive even when no failure is asked for.
        if (several) {
            s.a02.addRecord(u"заказ из A02"_s);
            s.run(u"unload"_s, s.a02Id);
            letters.append(letter(u"A021.zip"_s, now.addSecs(-3600),
                { attachment(u"A021.zip"_s, s.exchangeFile(u"A021.zip"_s)) }));
        }
        QVERIFY(w.pop.addLetters(letters, box));
        w.useMail(receiverId, box, u"A010.zip"_s, QString(), QString());
        w.take();

        // The failure is set in 1C, so it happens after the newer letter was fetched and its
        // archive written. The archive on disk is then the one of 11:00, while the number of
        // letters has not changed.
        receiver.setKnob(u"FailCode"_s, u"1"_s, u"Load"_s);
        s.run(u"load"_s, receiverId);
        QVERIFY(w.take().contains(error(name, u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s)));
        QCOMPARE(w.pop.letterCount(box), letters.size());
        QCOMPARE(ZipArchive::firstEntryTime(incoming), newerTime);

        receiver.setKnob(u"FailCode"_s, QString(), u"Load"_s);
        s.run(u"load"_s, receiverId);
        const QStringList passed = w.take();
        const QStringList tail = passedLoad(name, receiver.folder(), several ? 2 : 1, false);
        // Only the end of the list is compared, from the 1C run to the exit. Its deletion lines
        // show that the letter went on the second, passing load.
        QCOMPARE(passed.mid(passed.size() - tail.size()), tail);
        QVERIFY(receiver.hasRecord(u"второй пакет"_s));
        // The older letter is the one left. With one code 1 of 2 letters was deleted; with several
        // codes 2 of 3 were, the newer one of A01 and that of A02.
        QCOMPARE(w.pop.letterCount(box), 1);
        QCOMPARE(letterDate(w.pop.maildir(box), file), now.addSecs(-7200));

        // The older letter is taken now; the newer archive stays, and so does the letter.
        s.run(u"load"_s, receiverId);
        QStringList expected { line(name, u"Вход в процесс загрузки"_s) };
        expected += mailOpening(name);
        // The older letter is now the only match and is fetched like any other, up to the line
        // about writing. The comparison of the archive times comes after that and stops the
        // replacement.
        expected += fetchLines(name, now.addSecs(-7200), incoming);
        expected << mail(name,
            u"Файл "_s + quoted(incoming)
                + u" не заменен: архив в письме (от 10.01.2026 10:00:00) старше "
                  "архива на диске (от 10.01.2026 11:00:00). Письмо оставлено на почтовом сервере."_s);
        if (several)
            expected += notFoundLines(name);
        expected += mailClosing(name);
        // The age check of one code finds the archive in place already loaded; several codes load it
        // again, which changes nothing.
        if (several)
            expected += passedLoad(name, receiver.folder(), 0, false);
        else
            expected << error(name, u"Ошибка! Файл "_s + quoted(incoming) + u" устарел!"_s)
                     << line(name, u"Выход с процесса загрузки"_s);
        QCOMPARE(w.take(), expected);
        QCOMPARE(ZipArchive::firstEntryTime(incoming), newerTime);
        // The letter may not be deleted although the load of several codes passes: its package was
        // never loaded, and the box holds the only copy in the exchange.
        QCOMPARE(w.pop.letterCount(box), 1);
        // The codes noted by the load before are gone, and an archive that was not put in place
        // adds none.
        QCOMPARE(f_receivedCodes(w), QStringList());
    }

    // Several codes: of a signed letter, or one a mail gateway added a note to, only the archive is
    // written to the code's file; the other parts are named and left.
    void onlyTheArchiveOfASeveralCodeLetter_data()
    {
        // The order in this list is the order of the parts in the letter, so a row can place the
        // note before or after the archive.
        QTest::addColumn<QStringList>("parts"); // zip, disclaimer, dat (a ZIP by content only)
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<QStringList>("left"); // the detail lines of the parts left
        const QString zip = u"\"A011.zip\""_s;
        QTest::newRow("signed") << QStringList {
            u"zip"_s
        } << true << QStringList { u"Вложение \"smime.p7s\" не записано: архив обмена - вложение "_s + zip };
        QTest::newRow("a gateway's note after the archive")
            << QStringList { u"zip"_s, u"disclaimer"_s } << false
            << QStringList { u"Вложение \"disclaimer.txt\" не записано: архив обмена - вложение "_s + zip };
        QTest::newRow("signed, the archive known by its content")
            << QStringList { u"disclaimer"_s, u"dat"_s } << true
            << QStringList {
                   u"Вложение \"disclaimer.txt\" не записано: архив обмена - вложение \"обмен.dat\""_s,
                   u"Вложение \"smime.p7s\" не записано: архив обмена - вложение \"обмен.dat\""_s
               };
        // The wording differs from the other rows: with no archive to point to, the line can only
        // say that the part is not one.
        QTest::newRow("no archive at all")
            << QStringList { u"disclaimer"_s } << false
            << QStringList { u"Вложение \"disclaimer.txt\" не записано: это не архив обмена"_s };
    }

    void onlyTheArchiveOfASeveralCodeLetter()
    {
        QFETCH(QStringList, parts);
        QFETCH(bool, isSigned);
        QFETCH(QStringList, left);
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        QVERIFY(w.centralAwaitsA01());
        QJsonArray attachments;
        for (const QString& part : parts) {
            if (part == u"zip"_s)
                attachments.append(attachment(u"A011.zip"_s, s.exchangeFile(u"A011.zip"_s)));
            // This is the very package of A01 under a name and type that do not give it away, so
            // only its content can identify it.
            if (part == u"dat"_s)
                attachments.append(QJsonObject { { u"name"_s, u"обмен.dat"_s },
                    { u"path"_s, s.exchangeFile(u"A011.zip"_s) }, { u"type"_s, u"octet-stream"_s } });
            if (part == u"disclaimer"_s)
                attachments.append(QJsonObject { { u"name"_s, u"disclaimer.txt"_s },
                    { u"content"_s, u"This message and its attachments are confidential.\n"_s },
                    { u"text"_s, true } });
        }
        const QDateTime date = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch() - 60);
        QJsonObject sent = letter(u"A011.zip"_s, date, attachments);
        sent.insert(u"signed"_s, isSigned);
        QVERIFY(w.pop.addLetters({ sent }, u"central"_s));
        // An archive counts whether it shows by name or by content. The rest of the expectations
        // follow from this one flag.
        const bool archive = !parts.filter(u"zip"_s).isEmpty() || parts.contains(u"dat"_s);

        s.run(u"load"_s, s.centralId);
        const QString a01 = s.central.incomingArchive(u"A01"_s);
        QStringList expected { line(kCentral, u"Вход в процесс загрузки"_s) };
        expected += mailOpening(kCentral);
        // The writing line is cut off here, because the lines about parts left out come before it
        // and it appears only if there is an archive.
        expected += fetchLines(kCentral, date, a01).mid(0, 4);
        for (const QString& text : left)
            expected << mail(kCentral, text);
        if (archive)
            expected << mail(kCentral, u"Записываем файл в "_s + a01);
        // These lines belong to A02, for which no letter was sent. Its archive already lies in
        // place, so this does not make the load fail.
        expected += notFoundLines(kCentral);
        expected += mailClosing(kCentral);
        if (archive) {
            expected += passedLoad(kCentral, s.central.folder(), 1);
        } else {
            // 1C finds no archive of A01; the letter stays.
            expected << line(kCentral, kNewTitle) << run1C(kCentral, s.central.folder())
                     << error(kCentral, u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s)
                     << line(kCentral, u"Выход с процесса загрузки"_s);
        }
        QCOMPARE(w.take(), expected);
        // Without an archive nothing may be written under A01's name, not even the note, so the
        // file is expected to read as empty.
        QCOMPARE(readAll(a01), archive ? readAll(s.exchangeFile(u"A011.zip"_s)) : QByteArray());
        QCOMPARE(s.central.hasRecord(u"заказ из A01"_s, u"A01"_s), archive);
        QCOMPARE(w.pop.letterCount(u"central"_s), archive ? 0 : 1);
        QCOMPARE(f_receivedCodes(w), archive ? QStringList { u"A01"_s } : QStringList());
    }

    // One address for three codes: three letters to it, each with its code's subject and archive.
    void oneAddressForThreeCodes()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        const qint32 id = addThreeCodeCentral(w);
        // The blanks around the address must be trimmed away, as the expected lines show. The
        // given subject must have no effect, since one subject for all would leave the receivers
        // unable to tell the codes apart.
        w.useMail(id, u"central"_s, QString(), u" office@example.test "_s, u"не для нескольких кодов"_s);
        w.s.run(u"unload"_s, id);
        const QString name = u"ЦБ-3"_s;
        QCOMPARE(w.take(),
            (QStringList { line(name, u"Вход в процесс выгрузки"_s), line(name, kNewTitle),
                 run1C(name, w.f.file(u"bases/central3"_s)) }
                + sendLines(name, { u"A010.zip"_s, u"A020.zip"_s, u"A030.zip"_s },
                    { u"office@example.test"_s, u"office@example.test"_s, u"office@example.test"_s })
                + QStringList { line(name, u"Помечаем последнее время обновления"_s),
                    line(name, u"Выход с процесса выгрузки"_s) }));
        QCOMPARE(described(w.letters()),
            (QStringList { kSmtpUser + u" -> office@example.test: A010.zip [A010.zip]"_s,
                kSmtpUser + u" -> office@example.test: A020.zip [A020.zip]"_s,
                kSmtpUser + u" -> office@example.test: A030.zip [A030.zip]"_s }));
        QCOMPARE(w.pop.letterCount(u"office"_s), 3);
    }

    // Two addresses for three codes: the codes with an address get their letters, the third gets an
    // error line and keeps its received code, and the unload does not count as done.
    void codeWithoutAnAddress()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        const qint32 id = addThreeCodeCentral(w);
        w.useMail(id, u"central"_s, QString(), u"a01@example.test, a02@example.test"_s, QString());
        // The run is tied to an entry so that the failed attempt can be seen: tryUsed() gives 1
        // afterwards.
        const qint32 entry = w.f.addEntry(id, 0);
        // The unload below serves only codes noted as received, so all three are noted by hand.
        // Afterwards A03 alone must remain, which lets a later run try it again.
        for (const QString& code : { u"A01"_s, u"A02"_s, u"A03"_s })
            w.f.host->recordReceivedCode(id, code);
        w.s.run(u"unload"_s, id, entry, true);
        const QString name = u"ЦБ-3"_s;
        QStringList expected { line(name, u"Вход в процесс выгрузки"_s), line(name, kNewTitle),
            run1C(name, w.f.file(u"bases/central3"_s)) };
        expected += sendLines(
            name, { u"A010.zip"_s, u"A020.zip"_s }, { u"a01@example.test"_s, u"a02@example.test"_s });
        // sendLines() ends with the lines that close the session, and the lines for A03 belong
        // before them. The position is counted from the end and size() is taken anew each time, so
        // the second insertion lands right after the first.
        expected.insert(expected.size() - 2, mail(name, u"Формируем письмо"_s));
        expected.insert(expected.size() - 2,
            mail(
                name, u"Ошибка! Не указан адрес получателя для кода \"A03\". Письмо не отправлено."_s, true));
        expected << line(name, u"Выход с процесса выгрузки"_s);
        QCOMPARE(w.take(), expected);
        QCOMPARE(w.letters().size(), 2);
        QCOMPARE(w.f.tryUsed(entry), 1);
        // An unload that failed for one code must leave the time of the last write unset, although
        // two letters went out.
        QVERIFY(!w.f.column(id, u"LastDoWrite"_s).isValid());
        QCOMPARE(f_receivedCodes(w), QStringList { u"A03"_s });
    }

    // An attachment that cannot be written: with one code the job ends; with several the other
    // attachments and codes go on, and the letter stays on the server for the next load.
    void attachmentThatCannotBeWritten()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        s.a02.addRecord(u"заказ из A02"_s);
        s.run(u"unload"_s, s.a02Id); // by folder
        w.take();
        w.useMail(s.centralId, u"central"_s, QString(), QString(), QString());
        w.useMail(s.a01Id, u"a01"_s, u"A010.zip"_s, QString(), QString());
        QTemporaryDir dir;
        const QDateTime date = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch() - 60);
        // The first attachment has no name and is given the one the load expects, so it is the
        // first to meet the folder in its way. The second, with the proper name, must not be tried
        // any more.
        QVERIFY(w.pop.addLetters({ letter(u"A010.zip"_s, date,
                                     { attachment(QString(), markerFile(dir, u"безымянный"_s)),
                                         attachment(u"A010.zip"_s, markerFile(dir, u"A010.zip"_s)) }) },
            u"a01"_s));
        QVERIFY(w.pop.addLetters(
            { letter(u"A011.zip"_s, date, { attachment(u"A011.zip"_s, markerFile(dir, u"A011.zip"_s)) }),
                letter(u"A021.zip"_s, date, { attachment(u"A021.zip"_s, s.a02.outgoingArchive()) }) },
            u"central"_s));
        // The files of A01 cannot be replaced: folders stand in their places.
        QVERIFY(QDir().mkpath(s.central.incomingArchive(u"A01"_s)));
        // A file cannot be created where a folder stands. This gives the same error, EISDIR, on
        // each run and does not depend on access rights, which would not stop a privileged user.
        QVERIFY(QDir().mkpath(s.a01.incomingArchive()));

        s.run(u"load"_s, s.a01Id);
        const QString a01Own = s.a01.incomingArchive();
        // With one code the job leaves at once: there are no closing lines of the mail session, no
        // 1C run and no attempt at the second attachment.
        QCOMPARE(w.take(),
            (QStringList { line(kA01, u"Вход в процесс загрузки"_s) } + mailOpening(kA01)
                + QStringList { mail(kA01, u"Получаем к-во писем на сервере"_s),
                    mail(kA01, u"Ищем нужное письмо..."_s), letterFound(kA01, date),
                    mail(kA01, u"Загружаем письмо..."_s),
                    mail(kA01, u"У вложения письма нет имени файла, записываем его как \"A010.zip\""_s),
                    mail(kA01, u"Записываем файл в "_s + a01Own),
                    u'!'
                        + line(kA01,
                            u"Не удалось создать файл "_s + a01Own + u": "_s + SystemErrorText::of(EISDIR)
                                + u'.'),
                    mail(kA01, u"Ошибка! Письмо не доставленно."_s, true),
                    line(kA01, u"Выход с процесса загрузки"_s) }));
        QCOMPARE(w.pop.letterCount(u"a01"_s), 1);
        // The load must not clear the way by removing what it finds there.
        QVERIFY(QFileInfo(s.a01.incomingArchive()).isDir());

        s.run(u"load"_s, s.centralId);
        const QString a01File = s.central.incomingArchive(u"A01"_s);
        QStringList expected { line(kCentral, u"Вход в процесс загрузки"_s) };
        expected += mailOpening(kCentral);
        expected << mail(kCentral, u"Получаем к-во писем на сервере"_s)
                 << mail(kCentral, u"Ищем нужное письмо..."_s) << letterFound(kCentral, date)
                 << mail(kCentral, u"Загружаем письмо..."_s)
                 << mail(kCentral, u"Записываем файл в "_s + a01File)
                 << u'!'
                + line(kCentral,
                    u"Не удалось создать файл "_s + a01File + u": "_s + SystemErrorText::of(EISDIR) + u'.')
                 << mail(kCentral, u"Ошибка! Письмо не доставленно."_s, true)
                 << mail(kCentral, u"Письмо оставлено на почтовом сервере: не все вложения записаны."_s);
        // With several codes the failure of A01 is reported and the same session goes on with A02,
        // down to the regular closing lines.
        expected += fetchLines(kCentral, date, s.central.incomingArchive(u"A02"_s));
        expected += mailClosing(kCentral);
        // 1C finds no archive of A01 where it looks.
        expected << line(kCentral, kNewTitle) << run1C(kCentral, s.central.folder())
                 << u'!' + line(kCentral, u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s)
                 << line(kCentral, u"Выход с процесса загрузки"_s);
        QCOMPARE(w.take(), expected);
        // The load failed: A02's letter stays with A01's for the next load.
        QCOMPARE(w.pop.letterCount(u"central"_s), 2);
        // A02 counts as received as soon as its archive is in place, even though the load failed
        // afterwards.
        QCOMPARE(f_receivedCodes(w), QStringList { u"A02"_s });
    }

    // One code: an archive without a file name goes where the load looks for it, and the load runs.
    void archiveWithoutAName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("disposition");
        // The rows differ in type and disposition, but in none does the part have a file name. The
        // archive must be accepted in all of these forms.
        QTest::newRow("octet-stream") << u"octet-stream"_s << u"none"_s;
        QTest::newRow("zip, inline") << u"zip"_s << u"inline"_s;
        QTest::newRow("zip, attachment without a name") << u"zip"_s << u"attachment"_s;
    }

    void archiveWithoutAName()
    {
        QFETCH(QString, type);
        QFETCH(QString, disposition);
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        s.central.addRecord(u"прайс ЦБ"_s);
        s.run(u"unload"_s, s.centralId); // by folder: exchange/A010.zip
        w.take();
        w.useMail(s.a01Id, u"a01"_s, u"A010.zip"_s, QString(), QString());
        const QDateTime date = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch() - 60);
        // The part is put together by hand, because it must have no name entry at all; only the
        // path to its content is given.
        const QJsonObject part { { u"path"_s, s.exchangeFile(u"A010.zip"_s) }, { u"type"_s, type },
            { u"disposition"_s, disposition } };
        QVERIFY(w.pop.addLetters({ letter(u"A010.zip"_s, date, { part }) }, u"a01"_s));

        s.run(u"load"_s, s.a01Id);
        QStringList fetched = fetchLines(kA01, date, s.a01.incomingArchive());
        // Index 4 is the writing line, so the note about the missing name comes just before it.
        // The file goes to the usual place under the header's name.
        fetched.insert(
            4, mail(kA01, u"У вложения письма нет имени файла, записываем его как \"A010.zip\""_s));
        QCOMPARE(w.take(),
            (QStringList { line(kA01, u"Вход в процесс загрузки"_s) } + mailOpening(kA01) + fetched
                + mailClosing(kA01) + passedLoad(kA01, s.a01.folder(), 1)));
        QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
    }

    // Several codes: A01's archive comes inside a forwarded letter; A02's letter holds only text, which
    // is no error: it is deleted, and the load goes on with the archive already in place.
    void forwardedArchiveAndLetterOfText()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        QVERIFY(w.centralAwaitsA01());
        const QDateTime now = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch());
        const QDateTime first = now.addSecs(-7200);
        const QDateTime second = now.addSecs(-3600);
        // The inner letter is a minute older than the outer one. The expected lines quote the date
        // of the outer letter, so that is the one the search goes by.
        const QJsonObject forwarded { { u"forwarded"_s,
            letter(u"A011.zip"_s, first.addSecs(-60),
                { attachment(u"A011.zip"_s, s.a01.outgoingArchive()) }) } };
        QVERIFY(w.pop.addLetters(
            { letter(u"Fwd: A011.zip"_s, first, { forwarded }), letter(u"A021.zip"_s, second, {}) },
            u"central"_s));

        s.run(u"load"_s, s.centralId);
        // The letter for A02 has no writing line, because there was nothing to write. It still
        // counts among the two deleted, so it will not be fetched again by the next load.
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s) } + mailOpening(kCentral)
                + fetchLines(kCentral, first, s.central.incomingArchive(u"A01"_s))
                + QStringList { mail(kCentral, u"Получаем к-во писем на сервере"_s),
                    mail(kCentral, u"Ищем нужное письмо..."_s), letterFound(kCentral, second),
                    mail(kCentral, u"Загружаем письмо..."_s) }
                + mailClosing(kCentral) + passedLoad(kCentral, s.central.folder(), 2)));
        QVERIFY(s.central.hasRecord(u"заказ из A01"_s, u"A01"_s));
        QCOMPARE(w.pop.letterCount(u"central"_s), 0);
        // A02 had a letter but brought no archive, so it is not among the received codes.
        QCOMPARE(f_receivedCodes(w), QStringList { u"A01"_s });
    }

    // Only a letter without any MIME part is one without attachments: an error that ends the job.
    void plainLetterHasNoAttachments()
    {
        TrustTestCa trust;
        MailWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        w.useMail(s.a01Id, u"a01"_s, u"A010.zip"_s, QString(), QString());
        const QDateTime date = QDateTime::fromSecsSinceEpoch(w.f.clock->now().toSecsSinceEpoch() - 60);
        QJsonObject plain = letter(u"A010.zip"_s, date, {});
        // An empty attachment list alone would not do: the letter of text in the test above is
        // built with one and passes. Only with the MIME structure switched off does the letter
        // count as one without attachments.
        plain.insert(u"mime"_s, false);
        QVERIFY(w.pop.addLetters({ plain }, u"a01"_s));
        s.run(u"load"_s, s.a01Id);
        QCOMPARE(w.take(),
            (QStringList { line(kA01, u"Вход в процесс загрузки"_s) } + mailOpening(kA01)
                + QStringList { mail(kA01, u"Получаем к-во писем на сервере"_s),
                    mail(kA01, u"Ищем нужное письмо..."_s), letterFound(kA01, date),
                    mail(kA01, u"Загружаем письмо..."_s),
                    mail(kA01, u"Ошибка! Письмо не имеет вложений."_s, true),
                    line(kA01, u"Выход с процесса загрузки"_s) }));
        // The letter stays although deletion is switched on, because the load it was fetched for
        // did not pass.
        QCOMPARE(w.pop.letterCount(u"a01"_s), 1);
    }

private:
    static QStringList f_receivedCodes(MailWorld& w)
    {
        // The codes keep the order in which the host holds them, so tests that compare the list
        // also check the order. The base a code belongs to is not returned; a test with several
        // receiving bases could not tell them apart.
        QStringList codes;
        for (const auto& item : w.f.host->lists().receivedCodes())
            codes.append(item.code);
        return codes;
    }

    static qint32 addThreeCodeCentral(MailWorld& w)
    {
        // This base comes in addition to the stand's own central base, with a folder of its own.
        // Tests must use the returned id, as the stand does not know it.
        const OneCBase central
            = OneCBase::central(w.f.file(u"bases/central3"_s), u"ЦБ3"_s, { u"A01"_s, u"A02"_s, u"A03"_s });
        BaseRecord record = w.f.folderBase(u"ЦБ-3"_s, central.folder());
        // The uneven blanks around the commas are deliberate input: the three codes have to come
        // out trimmed, or subjects such as A020.zip would not match.
        record.baseCode = u"A01, A02 ,A03"_s;
        return w.f.addBase(record);
    }
};

QTEST_MAIN(TestMailTransport)
#include "TestMailTransport.moc"
