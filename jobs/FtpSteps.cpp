#include "jobs/RecThread.h"
#include "jobs/SendThread.h"
#include "jobs/TransportSteps.h"

// The FTP transport is not part of this build yet: a base set to it ends its job with a clear line.

void FetchByFtp(TRecThread& job)
{
    job.log(QStringLiteral("Ошибка! Получение архива по FTP в этой сборке пока недоступно."), true,
        QStringLiteral("FTP"));
    job.end();
}

void SendByFtp(TSendThread& job)
{
    job.log(QStringLiteral("Ошибка! Отправка архива по FTP в этой сборке пока недоступна."), true,
        QStringLiteral("FTP"));
    job.end();
}
