/*
 * Runs one POP3 session at a time over a line socket, sending a command and waiting for its reply
 * before the next. connectToHost() creates the socket and logs in, quit() destroys it, and the
 * commands in between go through command(), which separates acceptance, refusal and a reply that
 * is neither. Multi-line answers must be read to their closing dot before the next command, or the
 * two sides fall out of step. Letter numbers hold for one session, so identify() records what
 * find() later uses to locate the letter again.
 */
#include "platform/Pop3Client.h"

#include "platform/DotStuffing.h"
#include "platform/Failure.h"
#include "platform/LineSocket.h"

#include <QDir>
#include <QTemporaryFile>

namespace {

// Bounds whatever readMultiline() collects in memory, so it limits CAPA, UIDL and LIST answers as
// well as headers.
constexpr qsizetype kMaxHeader = 16 * 1024 * 1024;
constexpr qint64 kChunk = 1024 * 1024;

} // namespace

Pop3Client::Pop3Client(const NetTimeouts& timeouts)
    : m_timeouts(timeouts)
{ }

Pop3Client::~Pop3Client()
{
    quit();
}

void Pop3Client::connectToHost(const QString& host, quint16 port, const QString& user,
    const QString& password, MailEncryption encryption)
{
    // A client can be reused: the old session is closed first, and the new scrubber starts without
    // its password.
    quit();
    m_scrubber = SecretScrubber();
    m_scrubber.add(password);
    m_socket = std::make_unique<LineSocket>(
        host + QLatin1Char(':') + QString::number(port), m_timeouts, m_scrubber);
    m_socket->connectToHost(host, port, encryption == MailEncryption::Tls);
    const QByteArray greeting = m_socket->readLine();
    if (!greeting.startsWith("+OK")) {
        if (greeting.startsWith("-ERR"))
            m_socket->fail(QStringLiteral("Сервер %1 отказал в подключении: %2")
                               .arg(m_socket->label(), m_socket->quote(greeting.mid(4))));
        m_socket->failGarbage(greeting);
    }
    // Must come before USER and PASS: startTls() throws when STLS is not available, so the login
    // below is not reached in clear.
    if (encryption == MailEncryption::StartTls)
        startTls(host);
    bool refused = false;
    QByteArray reply = command("USER " + user.toUtf8(), true, &refused);
    // After a refused USER the password is not sent, and reply still holds the server's reason for
    // the message below.
    if (!refused)
        reply = command("PASS " + password.toUtf8(), true, &refused);
    if (refused)
        m_socket->fail(
            QStringLiteral("Сервер %1 отказал во входе: %2").arg(m_socket->label(), m_socket->quote(reply)));
}

bool Pop3Client::isConnected() const
{
    return m_socket && m_socket->isHealthy();
}

// Sends one line and reads the one-line status. "+OK 2 320" returns "2 320". With mayRefuse, "-ERR
// text" returns the text and sets refused, so a caller must check that flag before using the
// result as data.
QByteArray Pop3Client::command(const QByteArray& line, bool mayRefuse, bool* refused)
{
    if (!m_socket)
        throw Failure(QStringLiteral("Нет подключения к почтовому серверу."));
    m_socket->writeLine(line);
    const QByteArray reply = m_socket->readLine();
    if (refused)
        *refused = false;
    if (reply.startsWith("+OK"))
        return reply.mid(3).trimmed();
    if (!reply.startsWith("-ERR"))
        m_socket->failGarbage(reply);
    const QByteArray text = reply.mid(4).trimmed();
    if (!mayRefuse) {
        const QByteArray verb = line.left(line.indexOf(' '));
        m_socket->fail(QStringLiteral("Сервер %1 отклонил команду %2: %3")
                           .arg(m_socket->label(), QString::fromLatin1(verb), m_socket->quote(text)));
    }
    if (refused)
        *refused = true;
    return text;
}

QList<QByteArray> Pop3Client::capabilities()
{
    bool refused = false;
    command("CAPA", true, &refused);
    // A refusal has no lines after it, so reading on would wait for a closing dot that is not
    // coming.
    if (refused)
        return {};
    QList<QByteArray> lines;
    for (const QByteArray& line : readMultiline().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

void Pop3Client::startTls(const QString& host)
{
    // Stays false when CAPA itself is refused, since the list is then empty; STLS is then not
    // tried.
    bool offered = false;
    for (const QByteArray& capability : capabilities())
        offered = offered || capability.toUpper() == "STLS";
    QString refusal;
    if (!offered) {
        refusal = QStringLiteral("Сервер %1 не предлагает STLS: защищенное соединение не установлено, "
                                 "пароль не отправлен.")
                      .arg(m_socket->label());
    } else {
        bool refused = false;
        const QByteArray reply = command("STLS", true, &refused);
        if (refused && reply.trimmed().isEmpty())
            refusal = QStringLiteral("Сервер %1 отказал в STLS. Пароль не отправлен.").arg(m_socket->label());
        else if (refused)
            refusal = QStringLiteral("Сервер %1 отказал в STLS: \"%2\". Пароль не отправлен.")
                          .arg(m_socket->label(), m_socket->quote(reply));
    }
    // The text is complete by now because quit() destroys m_socket, which label() and quote()
    // needed.
    if (!refusal.isEmpty()) {
        quit();
        throw Failure(refusal);
    }
    m_socket->startTls(host);
    // What the server said it could do in clear may have been forged; only the answer inside TLS
    // counts.
    capabilities();
}

qint64 Pop3Client::messageCount()
{
    // Throws when there is no session, so m_socket can be used below without a check.
    const QByteArray reply = command("STAT", false);
    bool ok = false;
    const qint64 count = reply.left(reply.indexOf(' ')).toLongLong(&ok);
    if (!ok || count < 0)
        m_socket->failGarbage("+OK " + reply);
    // The limit itself is allowed: with maxLetters at 100000, a count of 100000 passes and 100001
    // ends the session.
    if (count > m_timeouts.maxLetters)
        m_socket->fail(
            QStringLiteral("Почтовый ящик на сервере %1 сообщает о %2 письмах, больше допустимых %3 "
                           "(MailMaxLetters); письма не просматриваются.")
                .arg(m_socket->label())
                .arg(count)
                .arg(m_timeouts.maxLetters));
    return count;
}

QByteArray Pop3Client::readMultiline()
{
    QByteArray text;
    for (;;) {
        QByteArray line = m_socket->readLine();
        // Tested before a leading dot is removed, as a content line "." arrives as ".." and would
        // otherwise look like the end.
        if (line == ".")
            return text;
        if (line.startsWith('.'))
            line.remove(0, 1);
        if (text.size() + line.size() > kMaxHeader)
            m_socket->fail(
                QStringLiteral("Сервер %1 прислал слишком длинный заголовок письма.").arg(m_socket->label()));
        text += line;
        text += "\r\n";
    }
}

std::optional<MailLetter> Pop3Client::header(qint64 number)
{
    bool refused = false;
    // The 0 asks for no body lines, so just the header is transferred.
    command("TOP " + QByteArray::number(number) + " 0", true, &refused);
    if (refused)
        return std::nullopt;
    return MailLetter::fromBytes(readMultiline());
}

// Streams the letter to disk in chunks of up to kChunk bytes instead of collecting it in memory,
// so kMaxHeader does not apply here.
std::optional<MailLetter> Pop3Client::retrieve(qint64 number)
{
    bool refused = false;
    command("RETR " + QByteArray::number(number), true, &refused);
    if (refused)
        return std::nullopt;
    const QString folder = m_temporaryFolder.isEmpty() ? QDir::tempPath() : m_temporaryFolder;
    QTemporaryFile file(folder + QStringLiteral("/meridex-letter-XXXXXX.eml"));
    if (!file.open())
        throw Failure(QStringLiteral("Не удалось создать временный файл письма в %1: %2.")
                          .arg(folder, file.errorString()));
    // Lives outside the loop because the closing dot sequence may be split between two reads.
    DotStuffing::Unstuffer unstuffer;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    QByteArray out;
    for (bool done = false; !done;) {
        const qint64 got = m_socket->readSome(buffer.data(), buffer.size());
        if (got == 0)
            m_socket->fail(QStringLiteral("Сервер %1 разорвал соединение при передаче письма %2.")
                               .arg(m_socket->label(), QString::number(number)));
        out.clear();
        done = unstuffer.feed(buffer.constData(), got, out);
        if (file.write(out) != out.size())
            throw Failure(QStringLiteral("Не удалось записать временный файл письма %1: %2.")
                              .arg(file.fileName(), file.errorString()));
    }
    // The letter is opened again by name below, so bytes still in this object's write buffer would
    // be missing from it.
    if (!file.flush())
        throw Failure(QStringLiteral("Не удалось записать временный файл письма %1: %2.")
                          .arg(file.fileName(), file.errorString()));
    // The parsed letter maps the file, so its data outlives the name removed on return.
    return MailLetter::fromFile(file.fileName());
}

bool Pop3Client::remove(qint64 number)
{
    bool refused = false;
    command("DELE " + QByteArray::number(number), true, &refused);
    return !refused;
}

// Refused commands leave their defaults: an empty uid sends find() to the comparison of other
// fields, and a size of -1 makes that comparison give up.
Pop3Client::LetterId Pop3Client::identify(qint64 number, const MailLetter& header)
{
    LetterId id;
    bool refused = false;
    const QByteArray uid = command("UIDL " + QByteArray::number(number), true, &refused);
    // The reply repeats the letter number: "1 abc" gives "abc". The size below is cut out the same
    // way.
    if (!refused)
        id.uid = uid.mid(uid.indexOf(' ') + 1).trimmed();
    const QByteArray size = command("LIST " + QByteArray::number(number), true, &refused);
    if (!refused)
        id.size = size.mid(size.indexOf(' ') + 1).trimmed().toLongLong();
    id.messageId = header.messageId();
    id.date = header.date();
    id.subject = header.subject();
    return id;
}

// Reads each line as number and value, "3 120" becoming 3 and "120"; lines without a leading
// number are skipped. refused must not be null, as it is read here to tell an empty box from a
// refusal.
QList<QPair<qint64, QByteArray>> Pop3Client::listing(const QByteArray& verb, bool* refused)
{
    command(verb, true, refused);
    QList<QPair<qint64, QByteArray>> entries;
    if (*refused)
        return entries;
    for (const QByteArray& line : readMultiline().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype blank = trimmed.indexOf(' ');
        bool ok = false;
        const qint64 number = trimmed.left(blank).toLongLong(&ok);
        if (ok && blank > 0)
            entries.append({ number, trimmed.mid(blank + 1).trimmed() });
    }
    return entries;
}

// Looks by unique id first and falls back to size and header fields when the id is absent or the
// server refuses UIDL.
std::optional<qint64> Pop3Client::find(const LetterId& id)
{
    bool refused = false;
    if (!id.uid.isEmpty()) {
        const auto uids = listing("UIDL", &refused);
        for (const auto& [number, uid] : uids) {
            if (uid == id.uid)
                return number;
        }
        // A UIDL listing that was answered settles it: the letter is gone, and a lookalike must
        // not be taken for it.
        if (!refused)
            return std::nullopt;
    }
    // Without ids only a letter that is the same in every other respect is taken for it.
    if (id.size < 0 || (id.messageId.isEmpty() && !id.date.isValid()))
        return std::nullopt;
    const auto sizes = listing("LIST", &refused);
    // Goes from the end of the listing backwards. Size is compared first because it is already
    // known, while each header() call costs a TOP exchange.
    for (auto it = sizes.crbegin(); it != sizes.crend(); ++it) {
        if (it->second.toLongLong() != id.size)
            continue;
        const std::optional<MailLetter> letter = header(it->first);
        if (letter && letter->messageId() == id.messageId && letter->date() == id.date
            && letter->subject() == id.subject)
            return it->first;
    }
    return std::nullopt;
}

bool Pop3Client::quit()
{
    if (!m_socket)
        return false;
    bool confirmed = false;
    // On a broken connection QUIT is skipped and the result stays false, so the caller cannot
    // count on the deletions.
    if (m_socket->isHealthy()) {
        // The destructor calls this too, so a Failure must not escape.
        try {
            m_socket->writeLine("QUIT");
            confirmed = m_socket->readLine().startsWith("+OK");
        } catch (const Failure&) {
            // The session ends anyway.
        }
    }
    m_socket->abort();
    // Leaves no session: a second quit() returns false at once, and command() throws until the
    // next connectToHost().
    m_socket.reset();
    return confirmed;
}
