#include "app/Main.h"

#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/HelpCommand.h"
#include "app/MeridexApplication.h"
#include "app/MeridexService.h"
#include "app/MonitorCommand.h"
#include "app/RemoteCmd.h"
#include "jobs/StatusReport.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/InstanceChannel.h"
#include "platform/LeftoverFiles.h"
#include "platform/MessageFunnel.h"
#include "platform/ProgramFolder.h"
#include "platform/TerminationSignal.h"
#include "ui/main/TMainForm.h"
#include "ui/main/WidgetMessageHandler.h"

#include <QDir>
#include <QTimer>

namespace {

const QString kAlreadyRunning = QStringLiteral("Меридекс уже запущен.");

void say(const QString& text)
{
    Console::out(text + QLatin1Char('\n'));
}

// Tests watch the running instance through this: each request it takes, and when it is up.
bool tracing()
{
    return qEnvironmentVariableIsSet("MERIDEX_TRACE_REQUESTS");
}

// Without a display the program still runs, on the offscreen platform; decided before Qt starts. True
// when it was chosen here for want of a display.
bool choosePlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return false;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// A start without switches is how a user looks for a window that is out of sight.
bool bareStart(const CommandLine& commandLine)
{
    if (commandLine.hide())
        return false;
    for (const QString& argument : commandLine.arguments()) {
        if (argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'))
            || argument.startsWith(QLatin1Char('\\')))
            return false;
    }
    return true;
}

int secondStart(const InstanceChannel& running, const CommandLine& commandLine, bool headless)
{
    const bool posted = RemoteCmd::dispatch(commandLine,
        [&running](const RemoteRequest& request) { return running.send(request.number, request.argument); });
    if (posted)
        return 0;
    if (bareStart(commandLine))
        running.send(InstanceChannel::ShowWindowRequest, 0);
    const QString text = running.answers() ? kAlreadyRunning : running.silentHolderText();
    // Standard error always, so a headless second start never waits on a box that nobody sees.
    MessageFunnel::headlessDefault({ MessageFunnel::Kind::Error, QStringLiteral("Меридекс"), text });
    if (!headless)
        MessageFunnel::error(text);
    return 1;
}

} // namespace

int Main::run(int argc, char** argv)
{
    // Before any window system and any instance: these answer on standard output and end.
    const CommandLine early(MonitorCommand::arguments(argc, argv));
    if (HelpCommand::applies(early))
        return HelpCommand::run(early);
    if (MonitorCommand::applies(early))
        return MonitorCommand::run(argc, argv, early);
    if (MeridexService::isServiceCommand(early)) {
        QCoreApplication app(argc, argv);
        return MeridexService::runCommand(early);
    }
    const QDateTime started = Clock::instance().now();
    const bool noDisplay = choosePlatform();
    MeridexApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!headless)
        WidgetMessageHandler::install();

    const CommandLine commandLine(QApplication::arguments().mid(1));
    InstanceChannel channel(ProgramFolder::path());
    if (!channel.claim()) {
        if (channel.errorString().isEmpty())
            return secondStart(channel, commandLine, headless);
        // No lock could be taken at all: nothing runs that a request could go to.
        MessageFunnel::headlessDefault(
            { MessageFunnel::Kind::Error, QStringLiteral("Меридекс"), channel.errorString() });
        if (!headless)
            MessageFunnel::error(channel.errorString());
        return 1;
    }

    // A program folder named by MERIDEX_HOME may not exist yet; the settings are made in it.
    QDir().mkpath(ProgramFolder::path());
    LeftoverFiles::removeFromProgramFolder(ProgramFolder::path(), started);
    const TMainForm::Mode mode
        = MeridexService::isServiceInstance() ? TMainForm::Mode::Service : TMainForm::Mode::Program;

    TMainForm form(mode);
    form.setDisplayed(!headless);
    if (mode == TMainForm::Mode::Service || headless)
        form.history().setEchoToStandardError(true);
    QObject::connect(&form, &TMainForm::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    const auto handle = [&form, headless](int number, qint32 argument) {
        if (tracing())
            say(QStringLiteral("request 0x%1 %2").arg(number, 0, 16).arg(argument));
        // Nobody would see the window come to the front, and the platform cannot raise it.
        if (headless && number == InstanceChannel::ShowWindowRequest)
            return;
        form.handleRequest(number, argument);
    };
    // A request on this start's own command line is handled once the message loop runs, like one
    // from a second start.
    if (form.databaseReady()) {
        RemoteCmd::dispatch(commandLine, [&form, handle](const RemoteRequest& request) {
            QTimer::singleShot(0, &form, [handle, request] { handle(request.number, request.argument); });
            return true;
        });
    }
    form.LoadSettings();

    QObject::connect(&channel, &InstanceChannel::requestReceived, &form, handle);
    channel.setStatusProvider([&form] {
        if (!form.databaseReady())
            throw Failure(QString());
        MainJobHost& host = form.host();
        return StatusReport::running(host.lists(), host.lastErrors(), host.arcOptions().dbPath).toUtf8();
    });
    if (!channel.listen())
        MessageFunnel::headlessDefault(
            { MessageFunnel::Kind::Warning, QStringLiteral("Меридекс"), channel.errorString() });

    if (mode == TMainForm::Mode::Program && !commandLine.hide()) {
        // Standard error, as a message box would be: standard output is for what scripts read.
        if (noDisplay)
            Console::err(QStringLiteral(
                "Меридекс: дисплей не найден, программа работает без окон (платформа offscreen).\n"));
        form.show();
    }
    form.addTrayIcon();

    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::received, &form, [&form, mode] {
        if (mode == TMainForm::Mode::Service)
            form.stopService();
        else
            form.closeProgram();
    });
    if (tracing()) {
        QTimer::singleShot(0, &form, [&form, mode] {
            say(QStringLiteral("ready %1 %2")
                    .arg(mode == TMainForm::Mode::Service ? QStringLiteral("service")
                                                          : QStringLiteral("program"),
                        form.isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")));
        });
    }
    return QApplication::exec();
}
