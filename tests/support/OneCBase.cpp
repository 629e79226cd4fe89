/*
 * Keeps the settings of a base in memory and its records on disk alone. Each setter changes a
 * member and then calls save(), which rebuilds the whole settings file, so a program started
 * afterwards finds the current state. Records are appended one line at a time and read anew by
 * each records() call, so lines added by another process are seen as well. The static writers
 * produce the parameter files whose path batchArguments() hands to a batch run.
 */
#include "tests/support/OneCBase.h"

#include "platform/CodePage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace {

const QString kSettings = QStringLiteral("onec-sim.ini");
const QString kRecords = QStringLiteral("onec-sim-records.txt");

// Tabs separate the fields of a record and line feeds separate the records, so neither may remain
// inside a value. A text of "a", tab, "b" is stored as "a b", and CR LF becomes two spaces.
QString flat(QString text)
{
    text.replace(u'\t', u' ');
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a reader sees either the
// old content or the new, not half of it. If the file cannot be opened, the old content stays.
void writeWhole(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
        file.commit();
    }
}

} // namespace

// The folder is made absolute at once, so the paths and the /D switch built from it do not depend
// on a later change of the working directory.
OneCBase::OneCBase(
    const QString& folder, const QString& code, bool central, const QStringList& peripherals, Storage storage)
    : m_folder(QDir(folder).absolutePath())
    , m_code(code)
    , m_central(central)
    , m_peripherals(peripherals)
{
    // Must come first: QSaveFile does not create missing folders.
    QDir().mkpath(m_folder);
    // The marker has no content; its name alone tells the two kinds of storage apart.
    writeWhole(file(storage == Storage::File ? QStringLiteral("1Cv7.DD") : QStringLiteral("1Cv7.DDS")),
        QByteArray());
    // addRecord() appends, so records of an earlier base in this folder would otherwise show up in
    // this one.
    QFile::remove(file(kRecords));
    save();
}

OneCBase OneCBase::central(const QString& folder, const QString& code, const QStringList& peripherals)
{
    return OneCBase(folder, code, true, peripherals);
}

OneCBase OneCBase::peripheral(const QString& folder, const QString& code)
{
    return OneCBase(folder, code, false);
}

QString OneCBase::file(const QString& relative) const
{
    return m_folder + u'/' + relative;
}

void OneCBase::addUser(const QString& name, const QString& password)
{
    m_users.append({ name, password });
    save();
}

// The mode becomes part of the section name: FailCode, 1, Load is written as FailCode=1 under
// [Faults.Load], while an empty mode writes under plain [Faults]. Removing the last knob of a mode
// leaves its section in the file, empty.
void OneCBase::setKnob(const QString& name, const QString& value, const QString& mode)
{
    if (value.isEmpty())
        m_knobs[mode].remove(name);
    else
        m_knobs[mode].insert(name, value);
    save();
}

void OneCBase::clearKnobs()
{
    m_knobs.clear();
    save();
}

void OneCBase::setExchangeFile(const QString& direction, const QString& code, const QString& path)
{
    // Direction Load with code A01 gives the key Load.A01, without a code just Load. The two are
    // separate entries, and setting one again replaces its path.
    m_files.insert(code.isEmpty() ? direction : direction + u'.' + code, path);
    save();
}

// Values go out as they are, without escaping, so a line break inside one would end its entry.
// Users keep the order in which they were added; files and knobs come out sorted by key, as QMap
// iterates.
void OneCBase::save() const
{
    QString text = QStringLiteral("[Base]\nCode=") + m_code + QStringLiteral("\nCentral=")
        + (m_central ? u'1' : u'0') + QStringLiteral("\nPeripherals=") + m_peripherals.join(u',')
        + QStringLiteral("\n\n[Users]\n");
    for (const auto& [name, password] : m_users)
        text += name + u'=' + password + u'\n';
    text += QStringLiteral("\n[Files]\n");
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
        text += it.key() + u'=' + it.value() + u'\n';
    for (auto mode = m_knobs.cbegin(); mode != m_knobs.cend(); ++mode) {
        text += QStringLiteral("\n[Faults") + (mode.key().isEmpty() ? QString() : QString(u'.' + mode.key()))
            + QStringLiteral("]\n");
        for (auto it = mode->cbegin(); it != mode->cend(); ++it)
            text += it.key() + u'=' + it.value() + u'\n';
    }
    writeWhole(file(kSettings), text.toUtf8());
}

QString OneCBase::addRecord(const QString& text) const
{
    // A UUID contains no tab or line break, so it needs no flat().
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile records(file(kRecords));
    if (records.open(QIODevice::WriteOnly | QIODevice::Append))
        records.write((id + u'\t' + flat(m_code) + u'\t' + flat(text) + u'\n').toUtf8());
    return id;
}

QList<OneCBase::Record> OneCBase::records() const
{
    QList<Record> result;
    QFile records(file(kRecords));
    if (!records.open(QIODevice::ReadOnly))
        return result;
    // The line feed after the last record leaves an empty piece at the end, which has a single
    // field and is dropped by the size check.
    for (const QByteArray& line : records.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(u'\t');
        // Further tabs are taken as part of the text: id, A01, a, b gives the text "a b".
        if (fields.size() >= 3 && !fields[0].isEmpty())
            result.append({ fields[0], fields[1], fields.mid(2).join(u' ') });
    }
    return result;
}

bool OneCBase::hasRecord(const QString& text, const QString& origin) const
{
    for (const Record& record : records()) {
        if (record.text == text && (origin.isEmpty() || record.origin == origin))
            return true;
    }
    return false;
}

// Mirrors incomingArchive(): for A01 the central base writes CP/A010.zip and the peripheral reads
// the same relative path in its own folder. The digit before .zip follows the direction, 0 from
// the centre and 1 towards it.
QString OneCBase::outgoingArchive(const QString& code) const
{
    return m_central ? file(QStringLiteral("CP/") + code + QStringLiteral("0.zip"))
                     : file(QStringLiteral("PC/") + m_code + QStringLiteral("1.zip"));
}

QString OneCBase::incomingArchive(const QString& code) const
{
    return m_central ? file(QStringLiteral("PC/") + code + QStringLiteral("1.zip"))
                     : file(QStringLiteral("CP/") + m_code + QStringLiteral("0.zip"));
}

bool OneCBase::inUse() const
{
    return QFileInfo::exists(file(QStringLiteral("SYSLOG/links.tmp")));
}

QString OneCBase::program()
{
    return qEnvironmentVariable("MERIDEX_BIN_DIR") + QStringLiteral("/onec-sim");
}

// Without a user the switches /N and /P are still passed, with nothing after them.
QStringList OneCBase::batchArguments(
    const QString& parameterFile, const QString& user, const QString& password) const
{
    return { QStringLiteral("CONFIG"), QStringLiteral("/D") + m_folder, QStringLiteral("/N") + user,
        QStringLiteral("/P") + password, QStringLiteral("/@") + parameterFile };
}

// The first line on standard output is the sign that the session is in the base; it is consumed
// here, so the caller will not read it again. Starting and waiting for the line have 5 seconds
// each. The caller owns the process, and destroying a QProcess kills what still runs, which also
// cleans up on the nullptr returns.
std::unique_ptr<QProcess> OneCBase::startUser(
    double pollSeconds, double closeSeconds, const QString& user, const QString& password) const
{
    auto process = std::make_unique<QProcess>();
    process->start(program(),
        { QStringLiteral("USER"), QStringLiteral("/D") + m_folder, QStringLiteral("/N") + user,
            QStringLiteral("/P") + password, QStringLiteral("--poll=") + QString::number(pollSeconds),
            QStringLiteral("--close=") + QString::number(closeSeconds) });
    if (!process->waitForStarted(5000))
        return nullptr;
    QByteArray seen;
    const QDeadlineTimer deadline(5000);
    while (!seen.contains("\n") && !deadline.hasExpired()) {
        if (!process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        seen += process->readAllStandardOutput();
    }
    // A line alone is not enough: a session that printed something and ended counts as refused.
    if (process->state() != QProcess::Running || !seen.contains("\n"))
        return nullptr;
    return process;
}

void OneCBase::writeExchangeParameters(
    const QString& path, const QString& logPath, bool load, const QString& codes, bool shared, bool quit)
{
    // The codes go to ReadFrom for a load and to WriteTo for an unload; just one of the two keys
    // is written.
    const QString text = QStringLiteral("[General]\r\nAutoExchange=1\r\nOutput=") + logPath
        + QStringLiteral("\r\nQuit=") + (quit ? u'1' : u'0')
        + QStringLiteral("\r\n[AutoExchange]\r\nSharedMode=") + (shared ? u'1' : u'0')
        + QStringLiteral("\r\n") + (load ? QStringLiteral("ReadFrom=") : QStringLiteral("WriteTo=")) + codes
        + QStringLiteral("\r\n");
    writeWhole(path, CodePage::encode(text));
}

void OneCBase::writeUnloadDataParameters(
    const QString& path, const QString& logPath, const QString& target, bool shared, bool quit)
{
    const QString text = QStringLiteral("[General]\r\nUnloadData=1\r\nOutput=") + logPath
        + QStringLiteral("\r\nQuit=") + (quit ? u'1' : u'0')
        + QStringLiteral("\r\n[UnloadData]\r\nSharedMode=") + (shared ? u'1' : u'0')
        + QStringLiteral("\r\nUnloadToFile=") + target + QStringLiteral("\r\nIncludeUserDef=1\r\n");
    writeWhole(path, CodePage::encode(text));
}
