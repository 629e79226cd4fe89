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
#include "platform/ZipArchive.h"
#include "store/DbValue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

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
    MailLetter header;
};

// What became of the attachments of the letter taken.
struct Saved
{
    bool failed = false;
    /// An archive was left on disk because the letter's was older.
    bool older = false;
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
// dated one: it is taken only when no dated letter matches. Letters in skip are passed over.
std::optional<Candidate> findLetter(
    TRecThread& job, Pop3Client& client, const QString& code, qint64 highest, const QSet<qint64>& skip)
{
    const QDateTime now = Clock::instance().now();
    const double maxAgeDays = job.base().recOld;
    QDateTime best = DbValue::zeroDateTime();
    std::optional<Candidate> dated;
    std::optional<Candidate> undated;
    for (qint64 number = highest; number >= 1; --number) {
        if (skip.contains(number))
            continue;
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
                    undated = Candidate { number, date, *header };
            } else if (date > best) {
                best = date;
                dated = Candidate { number, date, *header };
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

// The time of the archive's first entry, as the age check reads it; nothing when the file is no
// archive with entries.
std::optional<QDateTime> archiveDate(const QString& path)
{
    try {
        const QDateTime date = ZipArchive::firstEntryTime(path);
        if (date > DbValue::zeroDateTime())
            return date;
    } catch (const Failure&) { }
    return std::nullopt;
}

QString attachmentName(const MailLetter::Attachment& attachment)
{
    return attachment.fileName.isEmpty() ? QStringLiteral("(без имени)") : quoted(attachment.fileName);
}

// A several-code letter carries one archive; a signature or the note a mail gateway appends is no part
// of it. The code's own name wins, then any ZIP by its name, then a part whose content is a ZIP.
std::optional<qsizetype> archiveOf(const MailLetter& letter, const QString& code)
{
    const QList<MailLetter::Attachment>& attachments = letter.attachments();
    const QString own = code + QStringLiteral("1.zip");
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        if (attachments.at(i).fileName.compare(own, Qt::CaseInsensitive) == 0)
            return i;
    }
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        if (attachments.at(i).fileName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            return i;
    }
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        if (letter.head(attachments.at(i), 4) == QByteArrayLiteral("PK\x03\x04"))
            return i;
    }
    return std::nullopt;
}

// Writes one attachment unless the archive already at path is newer: a letter left over from an
// earlier exchange must not take the place of a later package, loaded or not. True when written.
bool saveUnlessOlder(
    TRecThread& job, const MailLetter& letter, const MailLetter::Attachment& attachment, const QString& path)
{
    const std::optional<QDateTime> present = archiveDate(path);
    std::optional<QDateTime> incoming;
    const bool written = letter.saveAttachment(attachment, path, [&](const QString& file) {
        incoming = archiveDate(file);
        return !present || !incoming || *incoming >= *present;
    });
    if (!written)
        job.log(QStringLiteral("Файл ") + quoted(path) + QStringLiteral(" не заменен: архив в письме (от ")
                + JobLine::dateTimeText(*incoming) + QStringLiteral(") старше архива на диске (от ")
                + JobLine::dateTimeText(*present) + QStringLiteral(").")
                + (job.base().recDelFile ? QStringLiteral(" Письмо оставлено на почтовом сервере.")
                                         : QString()),
            false, kMail);
    return written;
}

// One code: every attachment. Several codes: the archive alone, which has the code's one file.
QList<MailLetter::Attachment> attachmentsToSave(
    TRecThread& job, const MailLetter& letter, const QString& code)
{
    const QList<MailLetter::Attachment>& attachments = letter.attachments();
    if (!job.severalCodes())
        return attachments;
    const std::optional<qsizetype> archive = archiveOf(letter, code);
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        if (archive && i == *archive)
            continue;
        job.detail(QStringLiteral("Вложение ") + attachmentName(attachments.at(i))
                + (archive ? QStringLiteral(" не записано: архив обмена - вложение ")
                            + attachmentName(attachments.at(*archive))
                           : QStringLiteral(" не записано: это не архив обмена")),
            false, kMail);
    }
    return archive ? QList<MailLetter::Attachment> { attachments.at(*archive) }
                   : QList<MailLetter::Attachment> {};
}

// Saves the attachments of the letter found.
Saved saveAttachments(TRecThread& job, const MailLetter& letter, const QString& code)
{
    const bool several = job.severalCodes();
    Saved saved;
    for (const MailLetter::Attachment& attachment : attachmentsToSave(job, letter, code)) {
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
            const bool written = saveUnlessOlder(job, letter, attachment, path);
            // The newer archive left in place is the one to load.
            job.setArchivePath(path);
            if (written && several)
                job.recordReceivedCode(code);
            saved.older = saved.older || !written;
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка! Письмо не доставленно."), true, kMail);
            if (!several)
                job.end();
            saved.failed = true;
        }
    }
    return saved;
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

// The base's POP3 server, connected and logged in.
void connectReceiving(const BaseRecord& base, Pop3Client& client)
{
    const MailEncryption encryption = receiveEncryption(base.recTLS);
    const quint16 defaultPort = encryption == MailEncryption::Tls ? 995 : 110;
    client.connectToHost(ServerAddress::host(base.recPOP, kMailServer),
        ServerAddress::port(base.recPort, defaultPort, kMailServer), base.recLogin, base.recPsw, encryption);
}

// Deletes the loaded letters in a session of its own; every failure is a line, the load stays done.
void deleteLetters(TRecThread& job, QList<Pop3Client::LetterId>& letters)
{
    const QString refused = QStringLiteral("Ошибка при удалении письма с почтового сервера");
    Pop3Client client;
    job.detail(QStringLiteral("Пробуем подключиться к почтовому серверу"), false, kMail);
    bool whole = false;
    try {
        connectReceiving(job.base(), client);
        for (const Pop3Client::LetterId& letter : letters) {
            job.detail(QStringLiteral("Удаляем письмо с почтового сервера"), false, kMail);
            const std::optional<qint64> number = client.find(letter);
            if (!number) {
                job.log(
                    QStringLiteral("Письмо на почтовом сервере не найдено: удалять нечего."), false, kMail);
                continue;
            }
            if (client.remove(*number))
                job.log(QStringLiteral("Письмо удалено с почтового сервера"), false, kMail);
            else
                job.log(refused, true, kMail);
            Clock::instance().sleep(kAfterDeleteMs);
        }
        whole = true;
    } catch (const Failure& failure) {
        job.logFailure(failure, true);
        job.log(refused, true, kMail);
    }
    letters.clear();
    job.detail(QStringLiteral("Отключаемся от почтового сервера"), false, kMail);
    // The server removes the letters only when it confirms the end of the session.
    if (!client.quit() && whole) {
        job.log(
            QStringLiteral("Почтовый сервер не подтвердил завершение сеанса: письма могли остаться на нем."),
            true);
        job.log(refused, true, kMail);
    }
    job.detail(QStringLiteral("Отключились от почтового сервера"), false, kMail);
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
        connectReceiving(base, client);
    } catch (const Failure& failure) {
        job.logFailure(failure, true);
        job.log(QStringLiteral("Ошибка! Невозможно подключились к почтовому серверу."), true, kMail);
        job.end();
    }
    job.log(QStringLiteral("Подключились к почтовому серверу!"), false, kMail);
    // A central base that has never loaded may lack its PC folder; it belongs to the base.
    if (several && QFileInfo(base.oneSPath).isDir())
        QDir().mkpath(base.oneSPath + QStringLiteral("/PC"));

    // A letter taken for one code is no other code's, as if it were already deleted.
    QSet<qint64> taken;
    for (const QString& code : job.codes()) {
        std::optional<Candidate> found;
        try {
            job.detail(QStringLiteral("Получаем к-во писем на сервере"), false, kMail);
            const qint64 highest = client.messageCount();
            Clock::instance().sleep(kAfterCountMs);
            job.detail(QStringLiteral("Ищем нужное письмо..."), false, kMail);
            found = findLetter(job, client, code, highest, taken);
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
            // like any letter taken once the load has passed.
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

        const Saved saved = saveAttachments(job, *letter, code);
        if (!base.recDelFile)
            continue;
        taken.insert(found->number);
        // A letter whose archive could not be written stays on the server for the next load.
        if (saved.failed) {
            job.log(QStringLiteral("Письмо оставлено на почтовом сервере: не все вложения записаны."), false,
                kMail);
            continue;
        }
        if (saved.older)
            continue;
        try {
            job.lettersToDelete().append(client.identify(found->number, found->header));
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка при удалении письма с почтового сервера"), true, kMail);
        }
    }

    job.detail(QStringLiteral("Отключаемся от почтового сервера"), false, kMail);
    job.detail(QStringLiteral("Отключились от почтового сервера"), false, kMail);
    client.quit();
}

void DeleteLoadedLetters(TRecThread& job)
{
    if (job.lettersToDelete().isEmpty())
        return;
    // The line was dropped after the fetch; the deletion needs it again.
    RaiseDialUp(job);
    try {
        deleteLetters(job, job.lettersToDelete());
    } catch (...) {
        HangUp(job);
        throw;
    }
    HangUp(job);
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
