/*
 * Writes a semicolon-separated log whose file is opened at the first line written, not at
 * construction. An empty path, disable() or a failed open turns writing off, and later calls
 * return without an error.
 */
#include "tools/onec-sim/OutputLog.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <QStringList>

namespace {

QString field(QString text)
{
    // A ";" or a line break inside a text would shift the fields or split the line for whoever
    // reads it: "a;b" becomes "a,b".
    text.replace(u';', u',');
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

OutputLog::OutputLog(const QString& path, const QString& user)
    : m_file(path)
    , m_user(user)
{
    m_enabled = !path.isEmpty();
}

void OutputLog::write(const QString& kind, const QString& code, const QString& text6, const QString& text7)
{
    if (!m_enabled)
        return;
    if (!m_opened) {
        // A fresh log for each run, as the caller judges the whole text.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_enabled = false;
            return;
        }
        m_opened = true;
    }
    // One reading of the clock serves both fields, so date and time agree even around midnight.
    const QDateTime now = Clock::instance().now();
    const QStringList fields { now.toString(QStringLiteral("yyyyMMdd")),
        now.toString(QStringLiteral("HH:mm:ss")), field(m_user), QStringLiteral("Конфигуратор"), field(kind),
        code, field(text6), field(text7) };
    m_file.write(CodePage::encode(fields.join(u';') + QStringLiteral("\r\n")));
    m_file.flush();
}
