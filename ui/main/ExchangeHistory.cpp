#include "ui/main/ExchangeHistory.h"

#include "jobs/JobLine.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/ControlCharacters.h"
#include "platform/Failure.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/RtfWriter.h"

#include <cstdio>

namespace {

void echo(const QString& marked)
{
    const QByteArray bytes = marked.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

ExchangeHistory::ExchangeHistory(QObject* parent)
    : QObject(parent)
{ }

void ExchangeHistory::addLine(const QString& line, bool isError, const QString& category, bool saveToFiles)
{
    QStringList problems;
    // One line of the daily file per history line, so "!!!" marks all of an error; the box keeps
    // what it was given, the file and the journal are read in a terminal.
    if (saveToFiles || m_echo) {
        const QString single = ControlCharacters::replace(HistoryLines::singleLine(line));
        const QString marked = isError ? QStringLiteral("!!!") + single : single;
        if (saveToFiles)
            problems = HistoryFiles::write(marked, category, Clock::instance().now().date());
        if (m_echo)
            echo(marked);
    }
    m_lines.append(line, isError);
    for (const QString& problem : problems)
        sayOnce(problem);
}

void ExchangeHistory::sayOnce(const QString& problem)
{
    // A refused folder would otherwise repeat itself under every line; the files cannot take it.
    if (m_said.contains(problem))
        return;
    m_said.insert(problem);
    const QString notice = JobLine::compose(Clock::instance().now(), QStringLiteral("Меридекс"), problem);
    if (m_echo)
        echo(QStringLiteral("!!!") + ControlCharacters::replace(notice));
    m_lines.append(notice, true);
}

void ExchangeHistory::saveRtf(const QString& path, const QString& fontName) const
{
    RtfWriter rtf(fontName);
    for (const HistoryLines::Row& row : m_lines.rows())
        rtf.addParagraph(row.text, row.isError ? QColor(Qt::red) : QColor(Qt::black), row.isError);
    try {
        AtomicFile::replace(path, rtf.document());
    } catch (const Failure& reason) {
        throw Failure(QStringLiteral("Не удается записать файл \"%1\": %2").arg(path, reason.text()));
    }
}
