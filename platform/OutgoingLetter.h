#pragma once

#include <QDateTime>
#include <QString>

/// A letter the unload sends: one sender, one recipient, a subject, an empty body and one file.
struct OutgoingLetter
{
    QString from;
    QString to;
    QString subject;
    QDateTime date;
    QString attachmentPath;
};
