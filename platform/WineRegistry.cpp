/*
 * Reads and writes text values under HKEY_CURRENT_USER by running Wine's reg tool through the
 * runner and judging its exit code. Reading an existing key takes two runs: a query that tells
 * whether the key is there, then an export to a temporary file, which parseExport turns into pairs
 * of name and data. Writing is a single reg add. Nothing is cached between calls, and the runner
 * is held by reference, so it must outlive this object.
 */
#include "platform/WineRegistry.h"

#include "platform/Failure.h"
#include "platform/ProcessRunner.h"
#include "platform/WineRunner.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <optional>

namespace {

const QString kRoot = QStringLiteral("HKEY_CURRENT_USER\\");

QString failureText(const QString& key, int exitCode)
{
    if (exitCode == ProcessRunner::kNotStarted)
        return QStringLiteral("Не удается запустить Wine, чтобы прочитать реестр 1С (%1).").arg(key);
    return QStringLiteral("Wine не смог прочитать или записать реестр 1С (%1, код %2).")
        .arg(key)
        .arg(exitCode);
}

// One quoted string of a .reg line from position at; moves at past its closing quote.
std::optional<QString> quoted(const QString& line, qsizetype& at)
{
    if (at >= line.size() || line.at(at) != QLatin1Char('"'))
        return std::nullopt;
    QString text;
    for (++at; at < line.size(); ++at) {
        const QChar c = line.at(at);
        if (c == QLatin1Char('"')) {
            ++at;
            return text;
        }
        // A backslash escapes the next character, so "C:\\a" in the file gives C:\a, and \" gives
        // a quote that does not end the string.
        if (c == QLatin1Char('\\') && at + 1 < line.size()) {
            const QChar next = line.at(++at);
            text += next == QLatin1Char('n') ? QChar(u'\n')
                : next == QLatin1Char('r')   ? QChar(u'\r')
                : next == QLatin1Char('0')   ? QChar(u'\0')
                                             : next;
            continue;
        }
        text += c;
    }
    return std::nullopt;
}

} // namespace

WineRegistry::WineRegistry(const WineRunner& runner)
    : m_runner(runner)
{ }

bool WineRegistry::keyExists(const QString& key) const
{
    // Running any Wine program would make Wine build a missing prefix first, far too much for a
    // mere question.
    if (!m_runner.prefix().isBuilt())
        return false;
    const int exitCode = m_runner.runTool({ QStringLiteral("reg"), QStringLiteral("query"), kRoot + key });
    // Exit code 1 is taken as "no such key"; other non-zero codes, a Wine that did not start among
    // them, are failures.
    if (exitCode != 0 && exitCode != 1)
        throw Failure(failureText(key, exitCode));
    return exitCode == 0;
}

WineRegistry::Values WineRegistry::values(const QString& key) const
{
    if (!keyExists(key))
        return {};
    // The export goes to the prefix's own temporary folder, which every prefix can reach.
    QTemporaryDir folder(m_runner.prefix().folder() + QStringLiteral("/drive_c/windows/temp/meridex-XXXXXX"));
    if (!folder.isValid())
        throw Failure(
            QStringLiteral("Не удается создать временную папку в префиксе Wine: ") + folder.errorString());
    const QString file = folder.filePath(QStringLiteral("export.reg"));
    // reg is a Windows program, so it needs the Windows spelling of the path; /y lets it overwrite
    // without asking.
    const int exitCode = m_runner.runTool({ QStringLiteral("reg"), QStringLiteral("export"), kRoot + key,
        m_runner.prefix().windowsPath(file), QStringLiteral("/y") });
    QFile exported(file);
    if (exitCode != 0 || !exported.open(QIODevice::ReadOnly))
        throw Failure(failureText(key, exitCode));
    return parseExport(exported.readAll());
}

void WineRegistry::setValue(const QString& key, const QString& name, const QString& data) const
{
    // /f overwrites an existing value without a prompt, which nobody would answer here.
    const int exitCode = m_runner.runTool({ QStringLiteral("reg"), QStringLiteral("add"), kRoot + key,
        QStringLiteral("/v"), name, QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
        data, QStringLiteral("/f") });
    if (exitCode != 0)
        throw Failure(failureText(key, exitCode));
}

WineRegistry::Values WineRegistry::parseExport(const QByteArray& file)
{
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    QString text = decoder.decode(file);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    Values result;
    bool inFirstKey = false;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n")));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            // The export goes down into subkeys, each under its own header, so the second header
            // ends the values of the key asked for.
            if (inFirstKey)
                break;
            inFirstKey = true;
            continue;
        }
        if (!inFirstKey)
            continue;
        qsizetype at = 0;
        const std::optional<QString> name = quoted(line, at);
        // Blank lines and the default value, written as @=, drop out here because they do not
        // begin with a quoted name.
        if (!name || at >= line.size() || line.at(at) != QLatin1Char('='))
            continue;
        ++at;
        const std::optional<QString> data = quoted(line, at);
        // The data must be one quoted string up to the end of the line; dword:00000001 has no
        // opening quote and is skipped.
        if (data && at == line.size())
            result.append({ *name, *data });
    }
    return result;
}
