#include "jobs/RecThread.h"
#include "jobs/SendThread.h"
#include "jobs/TransportSteps.h"

// The mail transport is not part of this build yet: a base set to it ends its job with a clear line.

void FetchByMail(TRecThread& job)
{
    job.log(QStringLiteral("Ошибка! Получение архива по почте в этой сборке пока недоступно."), true,
        QStringLiteral("Mail"));
    job.end();
}

void SendByMail(TSendThread& job)
{
    job.log(QStringLiteral("Ошибка! Отправка архива по почте в этой сборке пока недоступна."), true,
        QStringLiteral("Mail"));
    job.end();
}
