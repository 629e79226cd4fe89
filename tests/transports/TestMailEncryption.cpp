/*
 * Runs complete unload and load jobs against local mail servers and checks what they do when the
 * mail connection has to be encrypted. Each test builds a job fixture with a stand of bases,
 * starts a server with a chosen certificate or fault, writes its port into a base's record, runs
 * the job and compares the whole message list. One test carries archives from the central base
 * through SMTP into Dovecot boxes and on into the peripheral bases. The other two are table-driven
 * and expect the job to stop at the connection. The certificates come from one shared instance,
 * whose CA file must be in the environment before the first TLS session.
 */
#include "platform/NetTimeouts.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FaultServer.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/transports/TransportStand.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The expected lines are built from these titles and compared exactly, so they have to equal the
// names under which the stand registers its bases.
const QString kCentral = u"ЦБ"_s;
const QString kA01 = u"Филиал A01"_s;
const QString kA02 = u"Филиал A02"_s;
const QString kNewTitle = u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s;
const QString kSmtpUser = u"exchange@example.test"_s;
// The password mixes ASCII with Cyrillic letters, so a login passes only if client and server turn
// it into the same bytes.
const QString kSmtpPassword = u"smtp-пароль-7"_s;
const QString kPopPassword = u"pop#Secret-1"_s;
const QString kNotConnected = u"Ошибка! Невозможно подключились к почтовому серверу."_s;
// This is not a ZIP archive. It only has to be recognizable, so that a refused load can be shown
// to have left the file byte for byte as it was.
const QByteArray kGoodArchive = "the archive of the last exchange";

QString run1C(const QString& name, const QString& folder)
{
    return line(name, u"Запускаем 1С для автообмена ["_s + folder + u"]..."_s);
}

QStringList commandsOf(const QList<QJsonObject>& events)
{
    // One entry results from each event, in the order the server logged them. An event without a
    // cmd value gives an empty string and still takes its place, so positions here match those in
    // the event list.
    QStringList commands;
    for (const QJsonObject& event : events)
        commands.append(event.value(u"cmd"_s).toString());
    return commands;
}

QString expiryDay()
{
    // The date comes from the certificate itself, so the expected message follows whatever was
    // generated. It is taken in UTC because the local day may differ: an end at 23:30 UTC is
    // already the next day in a zone one hour ahead. If the file cannot be read, value(0) gives a
    // null certificate and the result is an empty string.
    return QSslCertificate::fromPath(TestCertificates::instance().expired().certificate)
        .value(0)
        .expiryDate()
        .toUTC()
        .toString(u"dd.MM.yyyy"_s);
}

QString certificateFailure(const QString& why)
{
    // The %p stays in the text because the data rows are built before any server has a port;
    // withPort() fills it in during the test. The closing full stop is added here, so a reason is
    // passed without one.
    return u"Не удалось установить защищенное соединение с сервером localhost:%p: "_s + why + u'.';
}

// Dovecot with a box for each base; with a certificate it offers STLS and POP3S.
std::unique_ptr<DovecotServer> popServer(const TestCertificates::Pair& certificate)
{
    auto pop = std::make_unique<DovecotServer>();
    for (const QString& user : { u"central"_s, u"a01"_s, u"a02"_s })
        pop->addUser(user, kPopPassword);
    // With an empty pair the server stays without TLS, which is how the "plain" row gets one that
    // has no STLS to offer.
    if (!certificate.certificate.isEmpty())
        pop->useTls(certificate.certificate, certificate.key);
    return pop;
}

// The base fetches its own box by POP3 in the given form.
void useMailbox(qint32 id, const QString& box, const QString& header, quint16 port, int recTLS)
{
    updateBase(id, [&](BaseRecord& b) {
        b.recMailFTP = 1;
        // TLS compares the certificate with the host name the client was given, so the name
        // matters here, and the expected messages quote it.
        b.recPOP = u"localhost"_s;
        b.recPort = QString::number(port);
        // The number is stored as given, so a row can also write a form the program does not know.
        // In these tests 1 goes with the POP3S port, and 2 with STLS on the plain one.
        b.recTLS = recTLS;
        b.recLogin = box;
        b.recPsw = kPopPassword;
        b.recHeader = header;
        // With deletion switched on, a letter still in the box after a refused load shows that the
        // refusal kept it, not the setting.
        b.recDelFile = true;
    });
}

// The base sends with STARTTLS and AUTH LOGIN.
void useStartTls(qint32 id, quint16 port, const QString& sendEmail, const QString& sendHeader)
{
    updateBase(id, [&](BaseRecord& b) {
        b.sendMailFTP = 1;
        b.sendSMTP = u"localhost"_s;
        b.sendPort = QString::number(port);
        // TLS from the first byte is off, so the session has to begin in clear and be raised by
        // the STARTTLS command.
        b.sendTLS = false;
        b.sendStartTLS = true;
        b.sendAuth = true;
        b.sendLogin = kSmtpUser;
        b.sendPsw = kSmtpPassword;
        b.sendEmail = sendEmail;
        b.sendHeader = sendHeader;
    });
}

QStringList withPort(QStringList lines, quint16 port)
{
    // The list was passed by value, so the caller's lines keep their %p. A line without the mark
    // goes through unchanged.
    for (QString& text : lines)
        text.replace(u"%p"_s, QString::number(port));
    return lines;
}

} // namespace

// Qt Test runs a slot once for each row of the _data slot that bears its name. A failed QVERIFY or
// QCOMPARE returns from the slot, and since fixtures and servers are locals, they are destroyed on
// that path too.
class TestMailEncryption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps Qt Test from running the test functions, so they can take the
        // certificate files for granted.
        QVERIFY2(
            TestCertificates::instance().isValid(), qPrintable(TestCertificates::instance().errorText()));
        // The trusted roots are read once, at the first TLS session of the process.
        qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
        // The defaults are replaced before any test opens a connection, so that all of them start
        // from these values.
        NetTimeouts::setDefaults({ 2000, 1000 });
    }

    // The central base sends each peripheral its archive with STARTTLS; one fetches it over POP3S,
    // the other over STLS, and both load it.
    void letterSentWithStartTlsIsLoadedOverPop3sAndStls()
    {
        JobFixture f;
        ExchangeStand s(f);
        // The whole mail dialogue is compared here, so the detail lines must be on. The refusal
        // tests leave the option alone and expect just the error lines of the mail step.
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        auto pop = popServer(TestCertificates::instance().server());
        QVERIFY2(pop->start(), qPrintable(pop->errorText()));
        auto options = SmtpTlsServer::secureOptions(pop->maildirRoot());
        options.user = kSmtpUser;
        options.password = kSmtpPassword;
        options.startTls = true;
        SmtpTlsServer smtp(options);
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        // Addresses pair with codes by position: A01 goes to the first and A02 to the second. The
        // subject header may stay empty, because with several codes the subject is made from the
        // code, as in A010.zip.
        useStartTls(s.centralId, smtp.port(), u"a01@example.test, a02@example.test"_s, QString());
        useMailbox(s.a01Id, u"a01"_s, u"A010.zip"_s, pop->tlsPort(), 1);
        useMailbox(s.a02Id, u"a02"_s, u"A020.zip"_s, pop->port(), 2);
        s.central.addRecord(u"прайс ЦБ"_s);

        s.run(u"unload"_s, s.centralId);
        QStringList sent = mailOpening(kCentral);
        for (const QString& code : { u"A01"_s, u"A02"_s })
            sent << mail(kCentral, u"Формируем письмо"_s)
                 << mail(kCentral,
                        u"Отправка письма с темой "_s + quoted(code + u"0.zip"_s) + u" на "_s
                            + quoted(code.toLower() + u"@example.test"_s))
                 << mail(kCentral, u"Письмо отправлено."_s);
        QCOMPARE(f.lines(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s), line(kCentral, kNewTitle),
                 run1C(kCentral, s.central.folder()) }
                + sent + mailClosing(kCentral)
                + QStringList { line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса выгрузки"_s) }));
        // SMTP requires a second EHLO after STARTTLS, since what the server announced in clear no
        // longer counts. AUTH appears once while MAIL, RCPT and DATA appear twice: both letters go
        // through one session.
        QCOMPARE(commandsOf(smtp.events()),
            (QStringList { u"EHLO"_s, u"STARTTLS"_s, u"EHLO"_s, u"AUTH"_s, u"MAIL"_s, u"RCPT"_s, u"DATA"_s,
                u"MAIL"_s, u"RCPT"_s, u"DATA"_s }));
        // Index 3 is the AUTH event of the sequence just compared, so the element is known to
        // exist.
        QVERIFY(smtp.events().at(3).value(u"ok"_s).toBool());

        for (const OneCBase* p : { &s.a01, &s.a02 }) {
            const QString name = p == &s.a01 ? kA01 : kA02;
            const QString box = p->code().toLower();
            // The date has to be read before the load, because a load that passes deletes the
            // letter.
            const QDateTime date = letterDate(pop->maildir(box), p->code() + u"0.zip"_s);
            QVERIFY(date.isValid());
            // Dropping the lines of the job before leaves f.lines() with those of this load alone.
            f.host->clearRecords();
            s.run(u"load"_s, p == &s.a01 ? s.a01Id : s.a02Id);
            QCOMPARE(f.lines(),
                (QStringList { line(name, u"Вход в процесс загрузки"_s) } + mailOpening(name)
                    + QStringList { mail(name, u"Получаем к-во писем на сервере"_s),
                        mail(name, u"Ищем нужное письмо..."_s), letterFound(name, date),
                        mail(name, u"Загружаем письмо..."_s),
                        mail(name, u"Записываем файл в "_s + p->incomingArchive()) }
                    + mailClosing(name)
                    + QStringList { line(name, kNewTitle), run1C(name, p->folder()),
                        line(name, u"Автоообмен завершен без ошибок!"_s),
                        line(name, u"Помечаем последнее время обновления"_s) }
                    + mailDeletion(name, 1) + QStringList { line(name, u"Выход с процесса загрузки"_s) }));
            QVERIFY(p->hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
            QCOMPARE(pop->letterCount(box), 0);
        }
        QVERIFY(f.host->listsEmpty());
    }

    void refusedLoadKeepsTheLetter_data()
    {
        // The value picks the branch in the test: "tlsdrop" and "echo" start a FaultServer,
        // anything else starts Dovecot. A name the test does not list, such as "plain", gets no
        // certificate.
        QTest::addColumn<QString>("server"); // the certificate dovecot shows, "plain" or a fault
        QTest::addColumn<int>("recTLS");
        QTest::addColumn<QString>("failure"); // %p is the server's port
        const QString otherName
            = u"сертификат сервера выдан на другое имя (other.example), а не на localhost"_s;
        const QString unknown = u"сертификат сервера не заверен доверенным центром: его выдал неизвестный "
                                u"центр сертификации \"Meridex Unknown CA\""_s;
        QTest::newRow("STLS asked of a server without it")
            << u"plain"_s << 2
            << u"Сервер localhost:%p не предлагает STLS: защищенное соединение не установлено, пароль не "
               u"отправлен."_s;
        QTest::newRow("POP3S: certificate for another name")
            << u"other name"_s << 1 << certificateFailure(otherName);
        QTest::newRow("STLS: certificate for another name")
            << u"other name"_s << 2 << certificateFailure(otherName);
        QTest::newRow("POP3S: expired certificate")
            << u"expired"_s << 1
            << certificateFailure(u"срок действия сертификата сервера истек "_s + expiryDay());
        QTest::newRow("STLS: certificate from an unknown issuer")
            << u"unknown issuer"_s << 2 << certificateFailure(unknown);
        QTest::newRow("STLS: line dropped in the handshake")
            << u"tlsdrop"_s << 2 << certificateFailure(u"сервер разорвал соединение"_s);
        // The certificate is a good one, so the unknown number is the only reason left for a
        // refusal.
        QTest::newRow("a form the program does not know")
            << u"good"_s << 7
            << u"Неизвестный способ шифрования соединения с почтовым сервером (RecTLS = 7)."_s;
        // Just past the known forms, on a server that records every line: no login reaches it in clear.
        QTest::newRow("the first form past the known ones")
            << u"echo"_s << 3
            << u"Неизвестный способ шифрования соединения с почтовым сервером (RecTLS = 3)."_s;
    }

    // The load ends at the connect step with its lines; the letter stays in the box, the archive in
    // place, and no password reached a server that could not prove who it is.
    void refusedLoadKeepsTheLetter()
    {
        QFETCH(QString, server);
        QFETCH(int, recTLS);
        QFETCH(QString, failure);
        JobFixture f;
        ExchangeStand s(f);
        const auto& certs = TestCertificates::instance();
        QTemporaryDir dir;
        // Exactly one of the two servers is created for a row, and the checks at the end depend on
        // which.
        std::unique_ptr<DovecotServer> pop;
        std::unique_ptr<FaultServer> fault;
        quint16 port = 0;
        if (server == u"tlsdrop"_s || server == u"echo"_s) {
            fault = std::make_unique<FaultServer>(FaultServer::Options { u"pop3"_s, server, {}, {}, {} });
            QVERIFY2(fault->start(), qPrintable(fault->errorText()));
            port = fault->port();
        } else {
            const TestCertificates::Pair pair = server == u"other name"_s ? certs.wrongName()
                : server == u"expired"_s                                  ? certs.expired()
                : server == u"unknown issuer"_s                           ? certs.unknownIssuer()
                : server == u"good"_s                                     ? certs.server()
                                                                          : TestCertificates::Pair {};
            pop = popServer(pair);
            QVERIFY2(pop->start(), qPrintable(pop->errorText()));
            const QDateTime date = QDateTime::fromSecsSinceEpoch(f.clock->now().toSecsSinceEpoch() - 600);
            QVERIFY(pop->addLetters({ letter(u"A010.zip"_s, date,
                                        { attachment(u"A010.zip"_s, markerFile(dir, u"A010.zip"_s)) }) },
                u"a01"_s));
            // With form 1 the TLS handshake opens the connection, so it needs the POP3S port. The
            // other numbers, the unknown 7 included, go to the plain one.
            port = recTLS == 1 ? pop->tlsPort() : pop->port();
        }
        useMailbox(s.a01Id, u"a01"_s, u"A010.zip"_s, port, recTLS);
        // An archive is put in place beforehand, so the check after the run covers both a file
        // overwritten and a file removed.
        JobFixture::writeFile(s.a01.incomingArchive(), kGoodArchive);

        s.run(u"load"_s, s.a01Id);
        QCOMPARE(f.lines(),
            withPort({ line(kA01, u"Вход в процесс загрузки"_s), u'!' + line(kA01, failure),
                         mail(kA01, kNotConnected, true), line(kA01, u"Выход с процесса загрузки"_s) },
                port));
        QCOMPARE(readAll(s.a01.incomingArchive()), kGoodArchive);
        QVERIFY(f.host->listsEmpty());
        if (pop)
            QCOMPARE(pop->letterCount(u"a01"_s), 1);
        // A silent client passes this loop as well: a form refused before any command leaves
        // nothing to hear. What must not appear is a login.
        if (fault) {
            for (const QString& heard : fault->commands())
                QVERIFY2(!heard.startsWith(u"USER"_s) && !heard.startsWith(u"PASS"_s), qPrintable(heard));
        }
    }

    void refusedUnloadSendsNothing_data()
    {
        QTest::addColumn<QString>("server"); // the certificate for STARTTLS, "plain" or a fault
        QTest::addColumn<QString>("failure");
        QTest::newRow("STARTTLS asked of a server without it")
            << u"plain"_s
            << u"Сервер localhost:%p не предлагает STARTTLS: защищенное соединение не установлено, пароль не "
               u"отправлен."_s;
        // The message quotes the server's reply, so this text has to equal what the fault server
        // answers to STARTTLS in this mode.
        QTest::newRow("STARTTLS refused")
            << u"notls"_s
            << u"Сервер localhost:%p отказал в STARTTLS: 454 4.7.0 TLS not available. Пароль не отправлен."_s;
        QTest::newRow("STARTTLS: certificate for another name")
            << u"other name"_s
            << certificateFailure(
                   u"сертификат сервера выдан на другое имя (other.example), а не на localhost"_s);
        QTest::newRow("STARTTLS: expired certificate")
            << u"expired"_s
            << certificateFailure(u"срок действия сертификата сервера истек "_s + expiryDay());
        QTest::newRow("STARTTLS: line dropped in the handshake")
            << u"tlsdrop"_s << certificateFailure(u"сервер разорвал соединение"_s);
    }

    // The unload ends at the connect step with its lines; no letter and no password went out.
    void refusedUnloadSendsNothing()
    {
        QFETCH(QString, server);
        QFETCH(QString, failure);
        JobFixture f;
        ExchangeStand s(f);
        const auto& certs = TestCertificates::instance();
        std::unique_ptr<SmtpTlsServer> smtp;
        std::unique_ptr<FaultServer> fault;
        quint16 port = 0;
        if (server == u"tlsdrop"_s || server == u"notls"_s) {
            fault = std::make_unique<FaultServer>(FaultServer::Options { u"smtp"_s, server, {}, {}, {} });
            QVERIFY2(fault->start(), qPrintable(fault->errorText()));
            port = fault->port();
        } else {
            // Without STARTTLS this server would take the password in clear: it must never get it.
            auto options = SmtpTlsServer::secureOptions();
            options.user = kSmtpUser;
            options.password = kSmtpPassword;
            const TestCertificates::Pair pair = server == u"other name"_s ? certs.wrongName()
                : server == u"expired"_s                                  ? certs.expired()
                                                                          : TestCertificates::Pair {};
            // Both paths are empty for "plain". That row relies on a server without a certificate
            // offering no STARTTLS, even with the option set below.
            options.certificate = pair.certificate;
            options.key = pair.key;
            options.startTls = true;
            smtp = std::make_unique<SmtpTlsServer>(options);
            QVERIFY2(smtp->start(), qPrintable(smtp->errorText()));
            port = smtp->port();
        }
        useStartTls(s.a01Id, port, u"central@example.test"_s, u"A011.zip"_s);

        s.run(u"unload"_s, s.a01Id);
        // The archive is built before the connection is tried, so the 1C line comes ahead of the
        // failure. The line that marks the update time is missing, because the unload did not
        // succeed.
        QCOMPARE(f.lines(),
            withPort({ line(kA01, u"Вход в процесс выгрузки"_s), line(kA01, kNewTitle),
                         run1C(kA01, s.a01.folder()), u'!' + line(kA01, failure),
                         mail(kA01, kNotConnected, true), line(kA01, u"Выход с процесса выгрузки"_s) },
                port));
        QVERIFY(f.host->listsEmpty());
        const QStringList said = smtp ? commandsOf(smtp->events()) : fault->commands();
        for (const QString& command : said)
            QVERIFY2(!command.startsWith(u"AUTH"_s) && !command.startsWith(u"MAIL"_s), qPrintable(command));
        // Without this check a client that never reached the server would pass the loop above on
        // an empty list.
        QVERIFY(!said.isEmpty());
    }
};

// The class with Q_OBJECT lives in a source file, so the moc output has to be included after it
// for the test to link.
QTEST_MAIN(TestMailEncryption)
#include "TestMailEncryption.moc"
