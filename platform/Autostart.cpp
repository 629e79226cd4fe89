/*
 * Manages the desktop entry that starts the program at login. enable() writes it with the path
 * escaped by execValue(), isEnabled() reads it back through unescapeValue() and compares the
 * result with the plain command(), and disable() removes it. The escaping and its reversal must be
 * changed together, or an entry just written would be reported as off. An entry for another
 * executable path also counts as not enabled.
 */
#include "platform/Autostart.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Part of the compared command, so an entry without this argument does not count as enabled.
const QString kHide = QStringLiteral("Hide");

QString configHome()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path in the variable is ignored, as the XDG base directory rules require.
    if (!config.isEmpty() && QDir::isAbsolutePath(config))
        return QDir::cleanPath(config);
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

Autostart::Autostart(QString executablePath)
    : m_executable(std::move(executablePath))
{
    // applicationFilePath() needs an application object; without one, an empty path stays empty.
    if (m_executable.isEmpty() && QCoreApplication::instance())
        m_executable = QCoreApplication::applicationFilePath();
}

QString Autostart::filePath()
{
    return configHome() + QStringLiteral("/autostart/Meridex.desktop");
}

QString Autostart::command() const
{
    return QLatin1Char('"') + m_executable + QStringLiteral("\" ") + kHide;
}

QString Autostart::execValue(const QString& executablePath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; % starts a field code; then the whole
    // value gets the string escapes of desktop files, which double every backslash again.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    QString value = QLatin1Char('"') + quoted + QStringLiteral("\" ") + kHide;
    // This has to follow the quoting, as its backslashes are doubled too: $ becomes \$ above and
    // \\$ here.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return value;
}

// Undoes the two layers of execValue() in reverse order, string escapes first and quoting second:
// \\$ becomes \$ and then $.
QString Autostart::unescapeValue(const QString& value)
{
    QString strings;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            strings += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            strings += QLatin1Char(' ');
            break;
        case 'n':
            strings += QLatin1Char('\n');
            break;
        case 't':
            strings += QLatin1Char('\t');
            break;
        case 'r':
            strings += QLatin1Char('\r');
            break;
        default:
            strings += next;
        }
    }
    QString command;
    bool inQuotes = false;
    for (qsizetype i = 0; i < strings.size(); ++i) {
        const QChar c = strings.at(i);
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            // The quotes stay in the result because command() has them as well.
            command += c;
        } else if (inQuotes && c == QLatin1Char('\\') && i + 1 < strings.size()) {
            // The escaped character is copied without being examined, so an escaped quote does not
            // end the quoted part.
            command += strings.at(++i);
        } else if (c == QLatin1Char('%') && i + 1 < strings.size() && strings.at(i + 1) == QLatin1Char('%')) {
            command += c;
            ++i;
        } else {
            command += c;
        }
    }
    return command;
}

bool Autostart::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inEntry = false;
    QString exec;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only inside this group; an Exec line under another heading is passed
            // over.
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
            exec = unescapeValue(line.mid(5).trimmed());
        } else if (inEntry && line.startsWith(QLatin1String("Hidden="))) {
            // The desktop's own way of switching an autostart entry off.
            hidden = line.mid(7).trimmed() == QLatin1String("true");
        }
    }
    // With no Exec line, exec stays empty and cannot match, since command() has at least its
    // quotes.
    return !hidden && exec.toLower() == command().toLower();
}

void Autostart::enable() const
{
    const QString path = filePath();
    const QByteArray text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Меридекс\nExec=%1\n"
                                           "X-GNOME-Autostart-enabled=true\n")
                                .arg(execValue(m_executable))
                                .toUtf8();
    const auto failure = [&path](const QString& reason) {
        // The two-argument arg() fills both places in one pass, so a "%2" within the path is not
        // taken for the reason's place.
        return Failure(QStringLiteral("Не удалось записать файл автозапуска %1: %2").arg(path, reason));
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw failure(QStringLiteral("не удалось создать папку %1").arg(QFileInfo(path).absolutePath()));
    try {
        // The file is replaced as a whole, so a failed write leaves an earlier entry intact.
        AtomicFile::replace(path, text);
    } catch (const Failure& reason) {
        // replace() sets no wording, so its text is the bare reason, and the path is added here.
        throw failure(reason.text());
    }
}

void Autostart::disable() const
{
    const QString path = filePath();
    // A file that does not exist is already the wanted state and no error.
    if (QFileInfo(path).exists() && !QFile::remove(path))
        throw Failure(QStringLiteral("Не удалось удалить файл автозапуска %1.").arg(path));
}
