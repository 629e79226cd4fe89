/*
 * Copies the source in 64 KB blocks into an atomic file and commits it only after the read loop
 * has seen the end of the source. A failed open or read throws before the commit, and the
 * modification time is carried over last.
 */
#include "jobs/FileCopy.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

void FileCopy::replace(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Не удается открыть файл \"%1\": %2").arg(source, in.errorString()));
    AtomicFile out(target);
    out.setWording(QStringLiteral("Не удается создать файл \"%1\": %2"),
        QStringLiteral("Не удается записать файл \"%1\": %2"));
    out.open();
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0)
            throw Failure(
                QStringLiteral("Не удается прочитать файл \"%1\": %2").arg(source, in.errorString()));
        if (got == 0)
            break;
        out.write(buffer, got);
    }
    out.commit();
    // The copy is already committed here, so errors with its time are swallowed and do not fail
    // the call.
    std::error_code ignored;
    const std::filesystem::path from(QFile::encodeName(source).toStdString());
    std::filesystem::last_write_time(
        QFile::encodeName(target).toStdString(), std::filesystem::last_write_time(from, ignored), ignored);
}
