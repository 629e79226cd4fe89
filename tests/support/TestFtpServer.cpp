#include "tests/support/TestFtpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void TestFtpServer::makeFolder(const QString& relative) const
{
    QString path = home();
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        QDir().mkpath(path);
        handOver(path);
    }
}

void TestFtpServer::putFile(const QString& relative, const QByteArray& content) const
{
    const QString path = home() + QLatin1Char('/') + relative;
    makeFolder(QFileInfo(relative).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    file.close();
    file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    handOver(path);
}
