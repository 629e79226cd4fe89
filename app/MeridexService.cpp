#include "app/MeridexService.h"

#include "app/Console.h"
#include "platform/Failure.h"
#include "platform/ServiceManager.h"

bool MeridexService::isServiceCommand(const CommandLine& commandLine)
{
    return commandLine.hasSwitch(u"INSTALL") || commandLine.hasSwitch(u"UNINSTALL");
}

int MeridexService::runCommand(const CommandLine& commandLine)
{
    const bool silent = commandLine.hasSwitch(u"SILENT");
    // What was done goes to standard output as it is done, so a failure half-way shows how far it got.
    const ServiceManager::Report report = [silent](const QString& done) {
        if (!silent)
            Console::out(done + QLatin1Char('\n'));
    };
    const ServiceManager service;
    try {
        if (commandLine.hasSwitch(u"INSTALL"))
            service.install(report);
        else
            service.uninstall(report);
    } catch (const Failure& failure) {
        Console::err(QStringLiteral("Меридекс: ") + failure.text() + QLatin1Char('\n'));
        return 1;
    }
    return 0;
}

bool MeridexService::isServiceInstance()
{
    // On Linux root is both the administrator and the service account, so the account alone would put
    // every start by root into service mode; the unit also marks the processes it starts.
    return qEnvironmentVariable("MERIDEX_SERVICE") == ServiceManager::Name
        && ServiceManager().isServiceInstance();
}
