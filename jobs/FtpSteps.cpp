#include "jobs/Direction.h"
#include "jobs/ExchangeJob.h"
#include "jobs/RecThread.h"
#include "jobs/SendThread.h"
#include "jobs/ServerAddress.h"
#include "jobs/TransportSteps.h"
#include "platform/Failure.h"
#include "platform/FtpClient.h"
#include "platform/LoginRefused.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

const QString kFtp = QStringLiteral("FTP");

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// RecFTPTLS or SendFTPTLS as the client takes it; a value the program does not know ends the
// session before it starts rather than guessing a form that might send the password in clear.
FtpEncryption encryptionOf(int stored, const char* column)
{
    const std::optional<FtpEncryption> encryption = ftpEncryptionFromValue(stored);
    if (!encryption)
        throw Failure(QStringLiteral("Неизвестный способ шифрования соединения с FTP-сервером (%1 = %2).")
                          .arg(QLatin1String(column))
                          .arg(stored));
    return *encryption;
}

// The session of one direction from its columns.
FtpClient::Settings sessionSettings(const BaseRecord& b, Direction direction)
{
    const bool load = direction == Direction::Load;
    FtpClient::Settings s;
    s.encryption = load ? encryptionOf(b.recFTPTLS, "RecFTPTLS") : encryptionOf(b.sendFTPTLS, "SendFTPTLS");
    s.passive = load ? b.recFTPPassive : b.sendFTPPassive;
    s.host = ServerAddress::host(load ? b.recFTPHost : b.sendFTPHost, QStringLiteral("FTP-сервера"));
    s.port = ServerAddress::port(
        load ? b.recFTPPort : b.sendFTPPort, ftpPort(s.encryption), QStringLiteral("FTP-сервера"));
    s.user = load ? b.recFtpLogin : b.sendFTPLogin;
    s.password = load ? b.recFTPPsw : b.sendFTPPsw;
    s.proxyKind = ftpProxyKindFromValue(load ? b.recFTPProxyType : b.sendFTPProxyType);
    if (s.proxyKind != FtpProxyKind::None) {
        // Without a proxy host the kind's login goes to the FTP host itself.
        s.proxyHost = (load ? b.recFTPProxyHost : b.sendFTPProxyHost).trimmed();
        if (!s.proxyHost.isEmpty())
            s.proxyPort = ServerAddress::port(
                load ? b.recFTPProxyPort : b.sendFTPProxyPort, 21, QStringLiteral("прокси-сервера FTP"));
        s.proxyUser = load ? b.recFTPProxyUser : b.sendFTPProxyUser;
        s.proxyPassword = load ? b.recFTPProxyPsw : b.sendFTPProxyPsw;
    }
    return s;
}

// The file name part of a path typed with either separator.
QString fileNamePart(const QString& path)
{
    return path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// Connects and logs in. A session the server or proxy would not let in is not connected: its
// reason goes first, then the step's line; other failures of the session go to the caller.
bool logIn(ExchangeJob& job, FtpClient& client, const FtpClient::Settings& settings)
{
    try {
        client.connectToHost(settings);
    } catch (const LoginRefused& refusal) {
        job.logFailure(refusal, false);
        return false;
    }
    return client.isConnected();
}

} // namespace

void FetchByFtp(TRecThread& job)
{
    const BaseRecord& base = job.base();
    const bool several = job.severalCodes();
    FtpClient client;
    try {
        job.detail(QStringLiteral("Подготавливаем подключение к FTP-серверу"), false, kFtp);
        job.detail(QStringLiteral("Подключаемся к FTP-серверу"), false, kFtp);
        if (!logIn(job, client, sessionSettings(base, Direction::Load))) {
            job.log(QStringLiteral("Ошибка! Не получается подключиться к FTP."), true, kFtp);
            job.end();
        }
        job.detail(QStringLiteral("Подключились к FTP-серверу"), false, kFtp);
        // A central base that has never loaded may lack its PC folder; it belongs to the base.
        if (several && QFileInfo(base.oneSPath).isDir())
            QDir().mkpath(base.oneSPath + QStringLiteral("/PC"));

        for (const QString& code : job.codes()) {
            const QString remote
                = several ? base.recFTPFile + code + QStringLiteral("1.zip") : base.recFTPFile;
            const QString local = several ? job.codeArchive(code)
                                          : job.receiveFolder() + QLatin1Char('/') + fileNamePart(remote);
            job.setArchivePath(local);
            try {
                if (client.list(remote).isEmpty()) {
                    // One code: 1C reads whatever lies in place already.
                    job.log(QStringLiteral("Файл ") + quoted(remote)
                            + QStringLiteral(
                                " отсутствует на FTP-сервере. Проверим, есть ли файл на диске..."),
                        false, kFtp);
                    continue;
                }
                job.log(QStringLiteral("Загружаем файл ") + quoted(remote) + QStringLiteral(" с FTP-сервера"),
                    false, kFtp);
                // The download replaces the local file only once it is complete.
                client.download(remote, local);
            } catch (const Failure& failure) {
                job.logFailure(failure, false);
                job.log(QStringLiteral("Ошибка! Невозможно загрузить файл с FTP"), true, kFtp);
                if (!several)
                    job.end();
                continue;
            }
            if (several)
                job.recordReceivedCode(code);
            job.log(QStringLiteral("Файл загружен с FTP."));
            if (base.recDelFile) {
                job.detail(QStringLiteral("Удаляем файл с FTP-сервера"), false, kFtp);
                try {
                    client.remove(remote);
                } catch (const Failure& failure) {
                    job.logFailure(failure, false);
                }
            }
        }

        job.detail(QStringLiteral("Отключаемся от FTP-сервера"), false, kFtp);
        client.quit();
        job.detail(QStringLiteral("Отключились от FTP-сервера"), false, kFtp);
    } catch (const Failure& failure) {
        job.logFailure(failure, false);
        job.log(QStringLiteral("Ошибка! Проблемы при работе с FTP..."), true, kFtp);
        job.end();
    }
}

void SendByFtp(TSendThread& job)
{
    const BaseRecord& base = job.base();
    const bool several = job.severalCodes();
    FtpClient client;
    try {
        job.detail(QStringLiteral("Подготавливаем подключение к FTP-серверу"), false, kFtp);
        job.detail(QStringLiteral("Подключаемся к FTP-серверу"));
        if (!logIn(job, client, sessionSettings(base, Direction::Unload))) {
            job.log(QStringLiteral("Ошибка! Не получается подключиться к FTP."), true, kFtp);
            job.end();
        }
        job.detail(QStringLiteral("Подключились к FTP-серверу"), false, kFtp);

        for (const QString& code : job.codes()) {
            if (!job.shouldSend(code))
                continue;
            const QString local = job.outgoingFile(code);
            const QString remote
                = several ? base.sendFTPFile + code + QStringLiteral("0.zip") : base.sendFTPFile;
            job.detail(QStringLiteral("Отправляем файл ") + quoted(remote) + QStringLiteral(" на FTP-сервер"),
                false, kFtp);
            try {
                client.upload(local, remote);
            } catch (const Failure& failure) {
                job.logFailure(failure, true);
                job.log(QStringLiteral("Ошибка! Невозможно загрузить файл на FTP."), true, kFtp);
                job.end();
            }
            job.log(QStringLiteral("Файл загружен на FTP."), false, kFtp);
        }

        job.detail(QStringLiteral("Отключаемся от FTP-сервера"), false, kFtp);
        client.quit();
        job.detail(QStringLiteral("Отключились от FTP-сервера"), false, kFtp);
    } catch (const Failure& failure) {
        job.logFailure(failure, false);
        job.log(QStringLiteral("Ошибка! Проблемы при работе с FTP."), true, kFtp);
        job.end();
    }
}
