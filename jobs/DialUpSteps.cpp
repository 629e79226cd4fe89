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
    if (DialUp::connect(base.autoConnName, base.connPsw) == DialUp::kConnectFailed) {
        job.log(QStringLiteral("Ошибка! Не получается дозвониться."), true);
        job.end();
    }
    job.detail(QStringLiteral("Дозвонились..."));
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
