#include "jobs/BatchFiles.h"
#include "jobs/JobLine.h"
#include "jobs/RecThread.h"
#include "jobs/SendThread.h"
#include "jobs/ServerAddress.h"
#include "jobs/TransportSteps.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/MailEncryption.h"
#include "platform/MailLetter.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "platform/UserOnly.h"
#include "store/DbValue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace {

const QString kMail = QStringLiteral("Mail");
const QString kMailServer = QStringLiteral("почтового сервера");
constexpr int kAfterCountMs = 3000;
constexpr int kAfterDeleteMs = 3000;
constexpr int kBeforeLetterMs = 2000;
constexpr double kDayMs = 24.0 * 60 * 60 * 1000;

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

struct Candidate
{
    qint64 number = 0;
    /// Invalid when the letter carries no readable Date.
    QDateTime date;
};

bool subjectMatches(const TRecThread& job, const QString& code, const QString& subject)
{
    const QString text = subject.trimmed();
    if (!job.severalCodes()) {
        const QString header = job.base().recHeader.trimmed();
        return !header.isEmpty() && text.contains(header);
    }
    // An empty code (a stray comma in the code list) would take every other code's letter.
    if (code.isEmpty())
        return false;
    return text.contains(code + QStringLiteral("1.zip")) || text.contains(QLatin1Char('|') + code);
}

// The scan from the newest letter down to the first one older than RecOld days. The newest
// matching letter wins. A letter without a readable date neither stops the scan nor outranks a
// dated one: it is taken only when no dated letter matches.
std::optional<Candidate> findLetter(TRecThread& job, Pop3Client& client, const QString& code, qint64 highest)
{
    const QDateTime now = Clock::instance().now();
    const double maxAgeDays = job.base().recOld;
    QDateTime best = DbValue::zeroDateTime();
    std::optional<Candidate> dated;
    std::optional<Candidate> undated;
    for (qint64 number = highest; number >= 1; --number) {
        try {
            const std::optional<MailLetter> header = client.header(number);
            if (!header)
                continue;
            const QDateTime date = header->date();
            if (date.isValid() && double(date.msecsTo(now)) / kDayMs > maxAgeDays)
                break;
            if (!subjectMatches(job, code, header->subject()))
                continue;
            if (!date.isValid()) {
                if (!undated)
                    undated = Candidate { number, date };
            } else if (date > best) {
                best = date;
                dated = Candidate { number, date };
            }
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка! При поиске нужного письма."), true, kMail);
            // A broken session would fail every letter left in the same way.
            if (!job.severalCodes() || !client.isConnected())
                job.end();
        }
    }
    return dated ? dated : undated;
}

// Saves the attachments of the letter found; true when every one of them was written.
bool saveAttachments(TRecThread& job, const MailLetter& letter, const QString& code)
{
    const bool several = job.severalCodes();
    bool allSaved = true;
    for (const MailLetter::Attachment& attachment : letter.attachments()) {
        try {
            QString name = attachment.fileName;
            // Without a name of its own the archive goes where the load then looks for it.
            if (!several && name.isEmpty()) {
                name = job.expectedArchiveName();
                if (name.isEmpty())
                    throw Failure(
                        QStringLiteral("У вложения письма нет имени файла, под которым его записать."));
                job.log(
                    QStringLiteral("У вложения письма нет имени файла, записываем его как ") + quoted(name),
                    false, kMail);
            }
            const QString path
                = several ? job.codeArchive(code) : job.receiveFolder() + QLatin1Char('/') + name;
            job.log(QStringLiteral("Записываем файл в ") + path, false, kMail);
            // The save replaces a file of that name only once the new one is complete.
            letter.saveAttachment(attachment, path);
            job.setArchivePath(path);
            if (several)
                job.recordReceivedCode(code);
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка! Письмо не доставленно."), true, kMail);
            if (!several)
                job.end();
            allSaved = false;
        }
    }
    return allSaved;
}

// True when the server took the deletion.
bool deleteLetter(TRecThread& job, Pop3Client& client, qint64 number)
{
    job.detail(QStringLiteral("Удаляем письмо с почтового сервера"), false, kMail);
    bool deleted = false;
    try {
        deleted = client.remove(number);
        if (deleted)
            job.log(QStringLiteral("Письмо удалено с почтового сервера"), false, kMail);
        else
            job.log(QStringLiteral("Ошибка при удалении письма с почтового сервера"), true, kMail);
    } catch (const Failure& failure) {
        job.logFailure(failure, true);
        job.log(QStringLiteral("Ошибка при удалении письма с почтового сервера"), true, kMail);
    }
    Clock::instance().sleep(kAfterDeleteMs);
    return deleted;
}

// RecTLS as the client takes it; a value the program does not know ends the session before it starts
// rather than guessing a form that might send the password in clear.
MailEncryption receiveEncryption(int stored)
{
    const std::optional<MailEncryption> encryption = mailEncryptionFromValue(stored);
    if (!encryption)
        throw Failure(
            QStringLiteral("Неизвестный способ шифрования соединения с почтовым сервером (RecTLS = %1).")
                .arg(stored));
    return *encryption;
}

MailEncryption sendEncryption(const BaseRecord& base)
{
    if (base.sendTLS)
        return MailEncryption::Tls;
    return base.sendStartTLS ? MailEncryption::StartTls : MailEncryption::None;
}

// The recipient of the i-th code: the i-th entry of the list when it has more than one.
QString recipientFor(const QString& sendEmail, qsizetype index)
{
    QString text = sendEmail;
    text.replace(QLatin1Char(','), QLatin1Char('\n'));
    const QStringList entries = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (entries.size() <= 1)
        return sendEmail.trimmed();
    return entries.value(index).trimmed();
}

} // namespace

void FetchByMail(TRecThread& job)
{
    const BaseRecord& base = job.base();
    const bool several = job.severalCodes();
    Pop3Client client;
    // The letter being fetched waits in the scratch folder, which every start empties, so one cut off
    // by a kill does not stay for good.
    if (UserOnly::makeFolder(BatchFiles::folder()))
        client.setTemporaryFolder(BatchFiles::folder());
    job.detail(QStringLiteral("Подготавливаем подключение к почтовому серверу"), false, kMail);
    job.detail(QStringLiteral("Пробуем подключиться к почтовому серверу"), false, kMail);
    try {
        const MailEncryption encryption = receiveEncryption(base.recTLS);
        const quint16 defaultPort = encryption == MailEncryption::Tls ? 995 : 110;
        client.connectToHost(ServerAddress::host(base.recPOP, kMailServer),
            ServerAddress::port(base.recPort, defaultPort, kMailServer), base.recLogin, base.recPsw,
            encryption);
    } catch (const Failure& failure) {
        job.logFailure(failure, true);
        job.log(QStringLiteral("Ошибка! Невозможно подключились к почтовому серверу."), true, kMail);
        job.end();
    }
    job.log(QStringLiteral("Подключились к почтовому серверу!"), false, kMail);
    // A central base that has never loaded may lack its PC folder; it belongs to the base.
    if (several && QFileInfo(base.oneSPath).isDir())
        QDir().mkpath(base.oneSPath + QStringLiteral("/PC"));

    // Letters deleted in this session keep their numbers until QUIT, but STAT no longer counts them.
    qint64 deleted = 0;
    for (const QString& code : job.codes()) {
        std::optional<Candidate> found;
        try {
            job.detail(QStringLiteral("Получаем к-во писем на сервере"), false, kMail);
            const qint64 highest = client.messageCount() + deleted;
            Clock::instance().sleep(kAfterCountMs);
            job.detail(QStringLiteral("Ищем нужное письмо..."), false, kMail);
            found = findLetter(job, client, code, highest);
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка! При работе с почтовым сервером."), true, kMail);
            job.end();
        }
        if (!found) {
            job.log(
                QStringLiteral("Нужное письмо не найдено. Проверим, есть ли файл на диске..."), false, kMail);
            continue;
        }

        std::optional<MailLetter> letter;
        try {
            letter = client.retrieve(found->number);
            if (!letter)
                continue;
            job.log(QStringLiteral("Найдено нужное письмо от ")
                    + (found->date.isValid() ? JobLine::dateTimeText(found->date)
                                             : QStringLiteral("(дата не указана)")),
                false, kMail);
            job.log(QStringLiteral("Загружаем письмо..."), false, kMail);
            // A letter of parts that are all text is no error: nothing is saved, and it is deleted
            // like any letter taken.
            if (!letter->hasParts()) {
                job.log(QStringLiteral("Ошибка! Письмо не имеет вложений."), true, kMail);
                job.end();
            }
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка! Письмо не доставленно."), true, kMail);
            if (!several)
                job.end();
            continue;
        }

        const bool allSaved = saveAttachments(job, *letter, code);
        if (!base.recDelFile)
            continue;
        // A letter whose archive could not be written stays on the server for the next load.
        if (!allSaved) {
            job.log(QStringLiteral("Письмо оставлено на почтовом сервере: не все вложения записаны."), false,
                kMail);
            continue;
        }
        if (deleteLetter(job, client, found->number))
            ++deleted;
    }

    job.detail(QStringLiteral("Отключаемся от почтового сервера"), false, kMail);
    job.detail(QStringLiteral("Отключились от почтового сервера"), false, kMail);
    client.quit();
}

void SendByMail(TSendThread& job)
{
    const BaseRecord& base = job.base();
    const bool several = job.severalCodes();
    SmtpClient client;
    job.detail(QStringLiteral("Подготавливаем подключение к почтовому серверу"), false, kMail);
    job.detail(QStringLiteral("Пробуем подключиться к почтовому серверу"), false, kMail);
    try {
        SmtpClient::Settings settings;
        settings.host = ServerAddress::host(base.sendSMTP, kMailServer);
        settings.encryption = sendEncryption(base);
        settings.port = ServerAddress::port(base.sendPort, smtpPort(settings.encryption), kMailServer);
        settings.authenticate = base.sendAuth;
        settings.user = base.sendLogin;
        settings.password = base.sendPsw;
        client.connectToHost(settings);
    } catch (const Failure& failure) {
        job.logFailure(failure, true);
        job.log(QStringLiteral("Ошибка! Невозможно подключились к почтовому серверу."), true, kMail);
        job.end();
    }
    job.log(QStringLiteral("Подключились к почтовому серверу!"), false, kMail);

    bool addressMissing = false;
    const QStringList& codes = job.codes();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString& code = codes.at(i);
        if (!job.shouldSend(code))
            continue;
        Clock::instance().sleep(kBeforeLetterMs);
        job.detail(QStringLiteral("Формируем письмо"), false, kMail);
        OutgoingLetter letter;
        letter.from = base.sendLogin.trimmed();
        letter.to = recipientFor(base.sendEmail, i);
        letter.subject = several ? code + QStringLiteral("0.zip") : base.sendHeader.trimmed();
        letter.date = Clock::instance().now();
        letter.attachmentPath = job.outgoingFile(code);
        if (letter.to.isEmpty()) {
            // The other codes still get their letters; this one waits for its address, and the
            // unload does not count as done, so its received code stays for the next unload.
            job.log(several ? QStringLiteral("Ошибка! Не указан адрес получателя для кода ") + quoted(code)
                        + QStringLiteral(". Письмо не отправлено.")
                            : QStringLiteral("Ошибка! Не указан адрес получателя. Письмо не отправлено."),
                true, kMail);
            if (several && job.onlyIfLoaded())
                job.recordReceivedCode(code);
            addressMissing = true;
            continue;
        }
        job.log(QStringLiteral("Отправка письма с темой ") + quoted(letter.subject) + QStringLiteral(" на ")
                + quoted(letter.to),
            false, kMail);
        try {
            client.send(letter);
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка! Невозможно отправить письмо."), true, kMail);
            job.end();
        }
        job.log(QStringLiteral("Письмо отправлено."), false, kMail);
    }

    job.detail(QStringLiteral("Отключаемся от почтового сервера"), false, kMail);
    client.quit();
    job.detail(QStringLiteral("Отключились от почтового сервера"), false, kMail);
    if (addressMissing)
        job.end();
}
