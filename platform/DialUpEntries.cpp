#include "platform/DialUpEntries.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// nmcli answers at once; a hung NetworkManager must not freeze the dialog that asks.
constexpr int kTimeoutMs = 5000;

// The fields of one terse line, with nmcli's escapes undone.
QStringList fields(const QString& line)
{
    QStringList result(1);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size())
            result.last().append(line.at(++i));
        else if (c == QLatin1Char(':'))
            result.append(QString());
        else
            result.last().append(c);
    }
    return result;
}

} // namespace

QStringList DialUpEntries::parse(const QByteArray& output)
{
    QStringList names;
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QStringList parts = fields(line);
        // The loopback device is no connection a user raises or drops.
        if (parts.first().isEmpty() || parts.value(1) == QLatin1String("loopback"))
            continue;
        names.append(parts.first());
    }
    return names;
}

QStringList DialUpEntries::list(const QString& program)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    QProcess process;
    process.setProgram(program);
    process.setArguments({ QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("NAME,TYPE"),
        QStringLiteral("connection"), QStringLiteral("show") });
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return parse(process.readAllStandardOutput());
}
