#include "ui/main/ExchangeHistory.h"

#include "platform/Clock.h"
#include "platform/Failure.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/RtfWriter.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>

namespace {

void echo(const QString& line, bool isError)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QByteArray bytes;
    for (const QString& part : line.split(breaks))
        bytes += (isError ? QStringLiteral("!!!") + part : part).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

ExchangeHistory::ExchangeHistory(QObject* parent)
    : QObject(parent)
{ }

void ExchangeHistory::addLine(const QString& line, bool isError, const QString& category, bool saveToFiles)
{
    if (saveToFiles)
        HistoryFiles::write(
            isError ? QStringLiteral("!!!") + line : line, category, Clock::instance().now().date());
    if (m_echo)
        echo(line, isError);
    m_lines.append(line, isError);
}

void ExchangeHistory::saveRtf(const QString& path, const QString& fontName) const
{
    RtfWriter rtf(fontName);
    for (const HistoryLines::Row& row : m_lines.rows())
        rtf.addParagraph(row.text, row.isError ? QColor(Qt::red) : QColor(Qt::black), row.isError);
    const QByteArray bytes = rtf.document();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure(QStringLiteral("Не удается записать файл \"%1\": %2").arg(path, file.errorString()));
}
