#include "jobs/ExchangeJob.h"
#include "jobs/TransportSteps.h"
#include "platform/DialUp.h"

void RaiseDialUp(ExchangeJob& job)
{
    const BaseRecord& base = job.base();
    if (!base.autoConn)
        return;
    job.log(QStringLiteral("Попытка дозвониться на ") + base.autoConnName);
    // The profile's own user name applies; NetworkManager takes no user name when it is raised.
    // Only an attempt that failed ends the job: without a dialer the network may well be up anyway.
    const QString goOn = QStringLiteral(": соединение не устанавливаем, продолжаем без него.");
    switch (DialUp::connect(base.autoConnName, base.connPsw)) {
    case DialUp::kConnectFailed:
        job.log(QStringLiteral("Ошибка! Не получается дозвониться."), true);
        job.end();
        break;
    case DialUp::kNotStarted:
        job.detail(QStringLiteral("Не удается запустить nmcli (NetworkManager не установлен?)") + goOn);
        break;
    case DialUp::kNoNetworkManager:
        job.detail(QStringLiteral("NetworkManager не запущен") + goOn);
        break;
    case DialUp::kUnknownEntry:
        job.detail(QStringLiteral("NetworkManager не знает соединения ") + base.autoConnName + goOn);
        break;
    default:
        job.detail(QStringLiteral("Дозвонились..."));
        break;
    }
}

void HangUp(ExchangeJob& job)
{
    const BaseRecord& base = job.base();
    if (!base.autoDisConn)
        return;
    const bool load = job.direction() == Direction::Load;
    job.detail(load ? QStringLiteral("Отключаем подключение к интернету")
                    : QStringLiteral("Отключаем соеденение к интернету"));
    DialUp::disconnect(base.autoDisConnName);
    if (!load)
        job.detail(QStringLiteral("Отключили соеденение к интернету"));
}
