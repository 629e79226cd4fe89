#include "app/MonitorCommand.h"

#include "app/Console.h"
#include "jobs/ExchangeCheck.h"
#include "jobs/StatusReport.h"
#include "platform/Clock.h"
#include "platform/ControlCharacters.h"
#include "platform/Failure.h"
#include "platform/InstanceChannel.h"
#include "platform/ProgramFolder.h"
#include "store/Database.h"
#include "store/DatabaseFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// A monitoring plugin's word for "the state is not known"; also /STATUS without a running instance.
constexpr int kUnknown = 3;
// Inclusive upper limit for /CHECK; it also appears in the usage text.
constexpr int kMaxHours = 100000;

// Base names and error lines come from outside, and a monitoring agent or a terminal reads this.
void out(const QString& text)
{
    Console::out(ControlCharacters::replace(text));
}

void err(const QString& text)
{
    Console::err(ControlCharacters::replace(text) + QLatin1Char('\n'));
}

// The stopped view reads the file only when it is an SQLite database: nothing is ever created.
int statusFromDatabase()
{
    const QString path = Database::path();
    QString detail;
    // The file is inspected before any report is built, so that a missing file and an unreadable
    // one get different messages.
    const DatabaseFile::State state = DatabaseFile::inspect(path, &detail);
    if (state == DatabaseFile::State::Missing) {
        err(QStringLiteral("Нет файла настроек %1.").arg(QDir::toNativeSeparators(path)));
        return kUnknown;
    }
    if (state != DatabaseFile::State::Sound) {
        err(QStringLiteral("Не удается прочитать файл настроек %1%2.")
                .arg(QDir::toNativeSeparators(path),
                    detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
        return kUnknown;
    }
    try {
        out(StatusReport::stopped());
    } catch (const Failure& failure) {
        err(QStringLiteral("Не удается прочитать файл настроек %1: %2")
                .arg(QDir::toNativeSeparators(path), failure.text()));
    }
    // Reached after a printed report and after a Failure alike, so the connection is closed either
    // way. The status is 3 even when the report was printed, because no running instance gave it.
    Database::closeConnection();
    return kUnknown;
}

// An installed copy keeps the service's settings in a folder of their own: an agent that asks from a
// shell, with no settings of its own, means the service.
QString databasePath()
{
    const QString own = Database::path();
    // A non-empty MERIDEX_HOME wins even when its folder holds no file yet. When neither file
    // exists the own path is returned too, so the error message names that one.
    if (!qEnvironmentVariableIsEmpty("MERIDEX_HOME") || QFileInfo::exists(own))
        return own;
    const QString service = ProgramFolder::servicePath() + QStringLiteral("/bases.mdb");
    return QFileInfo::exists(service) ? service : own;
}

} // namespace

QStringList MonitorCommand::arguments(int argc, char** argv)
{
    QStringList list;
    // Starts at 1 to skip the program name; with argc 0 or 1 the list is empty.
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

bool MonitorCommand::applies(const CommandLine& commandLine)
{
    return commandLine.hasSwitch(u"STATUS") || commandLine.hasSwitch(u"CHECK");
}

int MonitorCommand::run(int argc, char** argv, const CommandLine& commandLine)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Meridex"));
    Database::setPath(databasePath());
    return commandLine.hasSwitch(u"CHECK") ? check(commandLine) : status();
}

int MonitorCommand::status()
{
    // The instance of the folder whose settings are read, never one of another folder.
    const InstanceChannel instance(QFileInfo(Database::path()).absolutePath());
    if (instance.isRunning()) {
        if (const std::optional<QByteArray> answer = instance.askStatus()) {
            out(QString::fromUtf8(*answer));
            return 0;
        }
        err(QStringLiteral("Меридекс запущен, но не ответил на запрос состояния; "
                           "показано состояние из файла настроек."));
    }
    return statusFromDatabase();
}

int MonitorCommand::check(const CommandLine& commandLine)
{
    const QStringList& arguments = commandLine.arguments();
    const qsizetype at = commandLine.indexOfSwitch(u"CHECK");
    // The hours are the argument right after /CHECK; anything else is refused, not guessed at (in
    // "/WRITE 1 /CHECK 24" the 1 is no number of hours).
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i != at && i != at + 1) {
            out(QStringLiteral("UNKNOWN: лишний аргумент \"%1\": укажите только /CHECK и число часов, "
                               "например: meridex /CHECK 24\n")
                    .arg(arguments.at(i)));
            return ExchangeCheck::Unknown;
        }
    }
    bool isNumber = false;
    const int hours = at + 1 < arguments.size() ? arguments.at(at + 1).toInt(&isNumber, 10) : 0;
    if (!isNumber || hours < 1 || hours > kMaxHours) {
        out(QStringLiteral("UNKNOWN: укажите число часов от 1 до %1, например: meridex /CHECK 24\n")
                .arg(kMaxHours));
        return ExchangeCheck::Unknown;
    }
    const ExchangeCheck::Verdict verdict
        = ExchangeCheck::run(Database::path(), Clock::instance().now(), hours);
    out(verdict.line + QLatin1Char('\n'));
    return verdict.status;
}
