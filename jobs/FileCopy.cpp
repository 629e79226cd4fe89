#include "jobs/FileCopy.h"

#include "platform/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>

void FileCopy::replace(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Не удается открыть файл \"%1\": %2").arg(source, in.errorString()));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("Не удается создать файл \"%1\": %2").arg(target, out.errorString()));
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0)
            throw Failure(
                QStringLiteral("Не удается прочитать файл \"%1\": %2").arg(source, in.errorString()));
        if (got == 0)
            break;
        if (out.write(buffer, got) != got)
            throw Failure(
                QStringLiteral("Не удается записать файл \"%1\": %2").arg(target, out.errorString()));
    }
    if (!out.commit())
        throw Failure(QStringLiteral("Не удается записать файл \"%1\": %2").arg(target, out.errorString()));
    std::error_code ignored;
    const std::filesystem::path from(QFile::encodeName(source).toStdString());
    std::filesystem::last_write_time(
        QFile::encodeName(target).toStdString(), std::filesystem::last_write_time(from, ignored), ignored);
}
