/*
 * Gives the transport tests what they need around a job: changing a stored base, building expected
 * history lines, composing letters, reading a Maildir and running a server that breaks off. Tests
 * compare the line builders' results with a job's output, so the wording and order here must
 * follow the job's. Most helpers keep no state; TrustTestCa changes the environment of the whole
 * process until it is destroyed.
 */
#include "tests/transports/TransportStand.h"

#include "jobs/JobLine.h"
#include "platform/MailLetter.h"
#include "store/Database.h"
#include "tests/support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QLocale>

// Reads the whole record, lets the caller change it and writes back every column toParameters()
// gives, not just the changed ones. A missing base ends the test program, since no later step
// could make sense.
void updateBase(qint32 baseId, const std::function<void(BaseRecord&)>& change)
{
    std::optional<BaseRecord> base = BaseRecord::read(baseId);
    if (!base)
        qFatal("no base %d", baseId);
    change(*base);
    const QVariantMap parameters = base->toParameters();
    // Builds the SET list from the map's keys: RecMailFTP, for instance, becomes
    // RecMailFTP=:RecMailFTP with the column name quoted. The names and the bound values come from
    // one map and so cannot drift apart.
    QStringList assignments;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        assignments.append(QLatin1Char('`') + it.key() + QStringLiteral("`=:") + it.key());
    QVariantMap values = parameters;
    // Added after the SET list is built, so the id is bound for the WHERE clause and is not
    // assigned to a column.
    values.insert(QStringLiteral("id_"), baseId);
    Database::run(
        QStringLiteral("UPDATE `bases` SET %1 WHERE `ID`=:id_").arg(assignments.join(QLatin1Char(','))),
        values);
}

QString mail(const QString& name, const QString& message, bool isError)
{
    return (isError ? QStringLiteral("!") : QString()) + line(name, message) + QStringLiteral(" {Mail}");
}

QString ftp(const QString& name, const QString& message, bool isError)
{
    return (isError ? QStringLiteral("!") : QString()) + line(name, message) + QStringLiteral(" {FTP}");
}

QStringList mailOpening(const QString& name)
{
    return { mail(name, QStringLiteral("Подготавливаем подключение к почтовому серверу")),
        mail(name, QStringLiteral("Пробуем подключиться к почтовому серверу")),
        mail(name, QStringLiteral("Подключились к почтовому серверу!")) };
}

QStringList mailClosing(const QString& name)
{
    return { mail(name, QStringLiteral("Отключаемся от почтового сервера")),
        mail(name, QStringLiteral("Отключились от почтового сервера")) };
}

// Two letters give seven lines: one for connecting, two for each letter and two for closing.
// Unlike mailOpening(), there is no line saying that the connection was made.
QStringList mailDeletion(const QString& name, int letters)
{
    QStringList lines { mail(name, QStringLiteral("Пробуем подключиться к почтовому серверу")) };
    for (int i = 0; i < letters; ++i)
        lines << mail(name, QStringLiteral("Удаляем письмо с почтового сервера"))
              << mail(name, QStringLiteral("Письмо удалено с почтового сервера"));
    return lines + mailClosing(name);
}

QString letterFound(const QString& name, const QDateTime& date)
{
    return mail(name, QStringLiteral("Найдено нужное письмо от ") + JobLine::dateTimeText(date));
}

// The time is turned into UTC first, which makes the fixed +0000 true: 15:30:00 at UTC+3 is
// written as 12:30:00 +0000. The C locale keeps the day and month names English whatever the
// system's language.
QString mailDate(const QDateTime& date)
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
        + QStringLiteral(" +0000");
}

// An invalid date is a way to ask for a letter with a broken Date header: broken_date is then set
// and no date is given.
QJsonObject letter(const QString& subject, const QDateTime& date, const QJsonArray& attachments)
{
    QJsonObject object { { QStringLiteral("subject"), subject },
        { QStringLiteral("attachments"), attachments } };
    if (date.isValid())
        object.insert(QStringLiteral("date"), mailDate(date));
    else
        object.insert(QStringLiteral("broken_date"), true);
    return object;
}

QJsonObject attachment(const QString& name, const QString& path)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("path"), path } };
}

// The file's content is its own name in UTF-8, so the content still tells the letters apart after
// unpacking. The path is good as long as dir exists.
QString markerFile(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    JobFixture::writeFile(path, name.toUtf8());
    return path;
}

// Files of new come before those of cur, sorted by name within each. A folder that does not exist
// adds nothing, so the list may be empty.
QStringList maildirFiles(const QString& maildir)
{
    QStringList files;
    for (const char* sub : { "new", "cur" }) {
        const QDir dir(maildir + QLatin1Char('/') + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            files.append(dir.filePath(name));
    }
    return files;
}

// The subject has to match exactly, and the first such letter in the order of maildirFiles() wins.
QDateTime letterDate(const QString& maildir, const QString& subject)
{
    for (const QString& file : maildirFiles(maildir)) {
        const MailLetter parsed = MailLetter::fromFile(file);
        if (parsed.subject() == subject)
            return parsed.date();
    }
    return {};
}

// Stops at the first hit and puts the whole line into offending, which must not be null and is
// left alone when nothing is found. An empty secret would match the first line, as every string
// contains the empty one.
bool freeOfSecrets(const QStringList& lines, const QStringList& secrets, QString* offending)
{
    for (const QString& text : lines) {
        for (const QString& secret : secrets) {
            if (text.contains(secret)) {
                *offending = text;
                return false;
            }
        }
    }
    return true;
}

// Whether the variable was set is kept apart from its value, because qgetenv() returns an empty
// array both for an unset and for an empty variable.
TrustTestCa::TrustTestCa()
    : m_wasSet(qEnvironmentVariableIsSet("SSL_CERT_FILE"))
    , m_old(qgetenv("SSL_CERT_FILE"))
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
}

TrustTestCa::~TrustTestCa()
{
    if (m_wasSet)
        qputenv("SSL_CERT_FILE", m_old);
    else
        qunsetenv("SSL_CERT_FILE");
}

BrokenTransferServer::BrokenTransferServer(
    const QString& protocol, const QString& fault, const QString& letterFile, const QStringList& more)
    : m_arguments { QStringList { QStringLiteral("--protocol"), protocol, QStringLiteral("--fault"), fault }
        + more }
{
    // Without a letter the option is left out altogether instead of being passed with an empty
    // value.
    if (!letterFile.isEmpty())
        m_arguments << QStringLiteral("--letter") << letterFile;
}

// The script is looked up under the source folder named in the environment. If that variable is
// unset, the path begins at /tests and the script is not found in the source tree.
bool BrokenTransferServer::start()
{
    const QString script = qEnvironmentVariable("MERIDEX_SOURCE_DIR")
        + QStringLiteral("/tests/transports/servers/broken_transfer.py");
    return m_process.startScript(script, m_arguments);
}
