#include "app/MeridexService.h"

#include "platform/Failure.h"
#include "platform/MessageFunnel.h"
#include "platform/ServiceManager.h"

bool MeridexService::isServiceCommand(const CommandLine& commandLine)
{
    return commandLine.hasSwitch(u"INSTALL") || commandLine.hasSwitch(u"UNINSTALL");
}

int MeridexService::runCommand(const CommandLine& commandLine)
{
    const bool silent = commandLine.hasSwitch(u"SILENT");
    const bool install = commandLine.hasSwitch(u"INSTALL");
    const ServiceManager service;
    try {
        if (install)
            service.install(true);
        else
            service.uninstall();
    } catch (const Failure& failure) {
        if (silent)
            MessageFunnel::headlessDefault(
                { MessageFunnel::Kind::Error, ServiceManager::DisplayName, failure.text() });
        else
            MessageFunnel::error(failure.text());
        return 1;
    }
    if (!silent) {
        MessageFunnel::information(install
                ? QStringLiteral("Служба \"%1\" установлена: %2")
                      .arg(ServiceManager::DisplayName, service.unitPath())
                : QStringLiteral("Служба \"%1\" удалена.").arg(ServiceManager::DisplayName));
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
