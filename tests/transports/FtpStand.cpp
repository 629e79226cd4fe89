#include "tests/transports/FtpStand.h"

#include "platform/FtpEncryption.h"
#include "tests/support/FtpProxyRelay.h"
#include "tests/support/FtpProxyServer.h"
#include "tests/support/TestFtpServers.h"
#include "tests/transports/TransportStand.h"

#include <QDir>
#include <QTest>

const QString kFtpPassword = QStringLiteral("ftp-пароль-9");

QString run1C(const QString& name, const QString& folder)
{
    return line(name, QStringLiteral("Запускаем 1С для автообмена [") + folder + QStringLiteral("]..."));
}

QStringList ftpOpening(const QString& name, bool unload)
{
    // The unload's "connecting" line carries no category.
    const QString connecting = QStringLiteral("Подключаемся к FTP-серверу");
    return { ftp(name, QStringLiteral("Подготавливаем подключение к FTP-серверу")),
        unload ? line(name, connecting) : ftp(name, connecting),
        ftp(name, QStringLiteral("Подключились к FTP-серверу")) };
}

QStringList ftpClosing(const QString& name)
{
    return { ftp(name, QStringLiteral("Отключаемся от FTP-сервера")),
        ftp(name, QStringLiteral("Отключились от FTP-сервера")) };
}

QStringList ftpUploads(const QString& name, const QStringList& remotes)
{
    QStringList lines = ftpOpening(name, true);
    for (const QString& remote : remotes)
        lines << ftp(
            name, QStringLiteral("Отправляем файл ") + quoted(remote) + QStringLiteral(" на FTP-сервер"))
              << ftp(name, QStringLiteral("Файл загружен на FTP."));
    return lines + ftpClosing(name);
}

QStringList ftpDownload(const QString& name, const QString& remote, bool remove)
{
    QStringList lines {
        ftp(name, QStringLiteral("Загружаем файл ") + quoted(remote) + QStringLiteral(" с FTP-сервера")),
        line(name, QStringLiteral("Файл загружен с FTP."))
    };
    if (remove)
        lines << ftp(name, QStringLiteral("Удаляем файл с FTP-сервера"));
    return lines;
}

QStringList ftpAbsent(const QString& name, const QString& remote)
{
    return { ftp(name,
        QStringLiteral("Файл ") + quoted(remote)
            + QStringLiteral(" отсутствует на FTP-сервере. Проверим, есть ли файл на диске...")) };
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

FtpWorld::FtpWorld(const QString& server, const TestCertificates::Pair& certificate)
    : held(TestFtpServers::make(server, QStringLiteral("ftpuser"), kFtpPassword, certificate))
    , server(*held)
{
    f.setOptions([](MainOptions& o) { o.detailMes = true; });
}

bool FtpWorld::start()
{
    if (!server.start()) {
        qWarning("%s", qPrintable(server.errorText()));
        return false;
    }
    server.makeFolder(QStringLiteral("in"));
    server.makeFolder(QStringLiteral("out"));
    return true;
}

void FtpWorld::useFtp(
    qint32 id, const QString& recFile, const QString& sendFile, const std::function<void(BaseRecord&)>& route)
{
    updateBase(id, [&](BaseRecord& b) {
        b.recMailFTP = b.sendMailFTP = 2;
        b.recFTPHost = b.sendFTPHost = server.host();
        b.recFTPPort = b.sendFTPPort = QString::number(server.port());
        b.recFtpLogin = b.sendFTPLogin = server.user();
        b.recFTPPsw = b.sendFTPPsw = server.password();
        b.recFTPFile = recFile;
        b.sendFTPFile = sendFile;
        b.recDelFile = true;
        if (route)
            route(b);
    });
}

QStringList FtpWorld::take()
{
    const QStringList lines = f.lines();
    seen += lines;
    f.host->clearRecords();
    return lines;
}

namespace {

const QString kNewTitle = QStringLiteral("Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ");

// The password line as each server's log writes it.
QString loggedPassword(const QString& server)
{
    if (server.startsWith(QStringLiteral("vsftpd")))
        return QStringLiteral("PASS <password>");
    if (server == QStringLiteral("proftpd"))
        return QStringLiteral("PASS (hidden)");
    return QStringLiteral("PASS ") + kFtpPassword;
}

// What announces each data connection of the mode.
QString announcement(const FtpRoute& route)
{
    const bool v6 = route.server.contains(QStringLiteral("::1"));
    if (!route.passive)
        return v6 ? QStringLiteral("EPRT") : QStringLiteral("PORT");
    return route.server.contains(QStringLiteral("without EPSV")) ? QStringLiteral("PASV")
                                                                 : QStringLiteral("EPSV");
}

} // namespace

void exchangeThroughFtp(const FtpRoute& route)
{
    FtpWorld w(route.server);
    QVERIFY(w.start());
    ExchangeStand& s = w.s;
    const QString central = QStringLiteral("ЦБ");
    std::unique_ptr<FtpProxyServer> debianProxy;
    std::unique_ptr<FtpProxyRelay> relay;
    if (route.proxy == QStringLiteral("ftp-proxy")) {
        debianProxy = std::make_unique<FtpProxyServer>(w.server.port());
        QVERIFY2(debianProxy->start(), qPrintable(debianProxy->errorText()));
    } else if (route.proxy != QStringLiteral("none")) {
        relay = std::make_unique<FtpProxyRelay>(
            ftpProxyKindFromValue(route.kind), w.server.port(), route.proxyUser, route.proxyPassword);
        if (route.proxy == QStringLiteral("forwarding relay"))
            relay->forwardBytes();
        QVERIFY2(relay->start(), qPrintable(relay->errorText()));
    }
    const auto how = [&](BaseRecord& b) {
        b.recFTPPassive = b.sendFTPPassive = route.passive;
        b.recFTPTLS = b.sendFTPTLS = route.encryption;
        b.recFTPProxyType = b.sendFTPProxyType = route.kind;
        b.recFTPProxyUser = b.sendFTPProxyUser = route.proxyUser;
        b.recFTPProxyPsw = b.sendFTPProxyPsw = route.proxyPassword;
        if (route.proxy == QStringLiteral("relay as the FTP host")) {
            b.recFTPProxyHost = b.sendFTPProxyHost = QString();
            b.recFTPPort = b.sendFTPPort = QString::number(relay->port());
        } else if (debianProxy || relay) {
            b.recFTPProxyHost = b.sendFTPProxyHost = QStringLiteral(" 127.0.0.1 ");
            b.recFTPProxyPort = b.sendFTPProxyPort
                = QString::number(debianProxy ? debianProxy->port() : relay->port());
        }
    };
    w.useFtp(s.centralId, QStringLiteral("/in/"), QStringLiteral("/out/"), how);
    w.useFtp(s.a01Id, QStringLiteral("/out/A010.zip"), QStringLiteral("/in/A011.zip"), how);
    w.useFtp(s.a02Id, QStringLiteral("/out/A020.zip"), QStringLiteral("/in/A021.zip"), how);
    s.a01.addRecord(QStringLiteral("заказ из A01"));
    s.a02.addRecord(QStringLiteral("заказ из A02"));
    s.central.addRecord(QStringLiteral("прайс ЦБ"));

    for (const OneCBase* p : { &s.a01, &s.a02 }) {
        const QString name = QStringLiteral("Филиал ") + p->code();
        s.run(QStringLiteral("unload"), p == &s.a01 ? s.a01Id : s.a02Id);
        QCOMPARE(w.take(),
            (QStringList { line(name, QStringLiteral("Вход в процесс выгрузки")), line(name, kNewTitle),
                 run1C(name, p->folder()) }
                + ftpUploads(name, { QStringLiteral("/in/") + p->code() + QStringLiteral("1.zip") })
                + QStringList { line(name, QStringLiteral("Помечаем последнее время обновления")),
                    line(name, QStringLiteral("Выход с процесса выгрузки")) }));
        QCOMPARE(readAll(w.server.home() + QStringLiteral("/in/") + p->code() + QStringLiteral("1.zip")),
            readAll(p->outgoingArchive()));
    }

    s.run(QStringLiteral("load"), s.centralId);
    QCOMPARE(w.take(),
        (QStringList { line(central, QStringLiteral("Вход в процесс загрузки")) } + ftpOpening(central, false)
            + ftpDownload(central, QStringLiteral("/in/A011.zip"), true)
            + ftpDownload(central, QStringLiteral("/in/A021.zip"), true) + ftpClosing(central)
            + QStringList { line(central, kNewTitle), run1C(central, s.central.folder()),
                line(central, QStringLiteral("Автоообмен завершен без ошибок!")),
                line(central, QStringLiteral("Помечаем последнее время обновления")),
                line(central, QStringLiteral("Выход с процесса загрузки")) }));
    QVERIFY(s.central.hasRecord(QStringLiteral("заказ из A01"), QStringLiteral("A01")));
    QVERIFY(s.central.hasRecord(QStringLiteral("заказ из A02"), QStringLiteral("A02")));
    QCOMPARE(filesIn(w.server.home() + QStringLiteral("/in")), QStringList());
    QCOMPARE(w.f.host->lists().receivedCodes().size(), 2);

    s.run(QStringLiteral("unload"), s.centralId);
    QCOMPARE(w.take(),
        (QStringList {
             line(central, QStringLiteral("Вход в процесс выгрузки")), run1C(central, s.central.folder()) }
            + ftpUploads(central, { QStringLiteral("/out/A010.zip"), QStringLiteral("/out/A020.zip") })
            + QStringList { line(central, QStringLiteral("Помечаем последнее время обновления")),
                line(central, QStringLiteral("Выход с процесса выгрузки")) }));
    QCOMPARE(filesIn(w.server.home() + QStringLiteral("/out")),
        (QStringList { QStringLiteral("A010.zip"), QStringLiteral("A020.zip") }));

    const QString a01 = QStringLiteral("Филиал A01");
    s.run(QStringLiteral("load"), s.a01Id);
    QCOMPARE(w.take(),
        (QStringList { line(a01, QStringLiteral("Вход в процесс загрузки")) } + ftpOpening(a01, false)
            + ftpDownload(a01, QStringLiteral("/out/A010.zip"), true) + ftpClosing(a01)
            + QStringList { run1C(a01, s.a01.folder()),
                line(a01, QStringLiteral("Автоообмен завершен без ошибок!")),
                line(a01, QStringLiteral("Помечаем последнее время обновления")),
                line(a01, QStringLiteral("Выход с процесса загрузки")) }));
    QVERIFY(s.a01.hasRecord(QStringLiteral("прайс ЦБ"), QStringLiteral("ЦБ")));
    QVERIFY(s.a01.hasRecord(QStringLiteral("заказ из A02"), QStringLiteral("A02")));
    QCOMPARE(filesIn(w.server.home() + QStringLiteral("/out")), QStringList { QStringLiteral("A020.zip") });
    QVERIFY(w.f.host->listsEmpty());
    QString offending;
    QStringList secrets { kFtpPassword };
    if (!route.proxyPassword.isEmpty())
        secrets << route.proxyPassword;
    QVERIFY2(freeOfSecrets(w.seen, secrets, &offending), qPrintable(offending));

    // Binary transfers over data connections of the mode; what the server heard of the login.
    const QStringList commands = w.server.commands();
    if (commands.isEmpty() || debianProxy)
        return; // no log, or the proxy's own sessions
    QStringList verbs;
    for (const QString& command : commands)
        verbs.append(command.section(QLatin1Char(' '), 0, 0).toUpper());
    const QString announce = announcement(route);
    QVERIFY2(verbs.contains(announce), qPrintable(verbs.join(QLatin1Char(' '))));
    for (const QString& other :
        { QStringLiteral("PORT"), QStringLiteral("EPRT"), QStringLiteral("EPSV"), QStringLiteral("PASV") }) {
        const bool asked = other == QStringLiteral("EPSV") && announce == QStringLiteral("PASV");
        if (other != announce && !asked)
            QVERIFY2(!verbs.contains(other), qPrintable(verbs.join(QLatin1Char(' '))));
    }
    const bool tls = route.encryption != int(FtpEncryption::None);
    QStringList first;
    if (route.encryption == int(FtpEncryption::AuthTls))
        first << QStringLiteral("AUTH TLS");
    first << QStringLiteral("USER ftpuser") << loggedPassword(route.server);
    if (tls)
        first << QStringLiteral("PBSZ 0") << QStringLiteral("PROT P");
    first << QStringLiteral("TYPE I") << QStringLiteral("SYST");
    QCOMPARE(commands.mid(0, first.size()), first);
    if (!relay || route.proxy == QStringLiteral("forwarding relay"))
        return;
    // The relay hears the login in clear only when there is no TLS; with it, the proxy's part alone.
    const QString site = QStringLiteral("127.0.0.1:%1").arg(w.server.port());
    QStringList login = route.login;
    for (QString& text : login)
        text.replace(QStringLiteral("%site%"), site);
    if (tls) {
        login << QStringLiteral("AUTH TLS");
        QStringList sessions;
        for (int job = 0; job < 5; ++job)
            sessions += login;
        QCOMPARE(relay->commands(), sessions);
    } else {
        login << QStringLiteral("TYPE I") << QStringLiteral("SYST");
        QCOMPARE(relay->commands().mid(0, login.size()), login);
    }
}
