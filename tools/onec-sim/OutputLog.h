#pragma once

#include <QFile>
#include <QString>

/// 1C's output log as its callers read it: Windows-1251 lines ended by CR LF, fields separated by ";":
/// 0 date, 1 time, 2 user, 3 program mode, 4 event kind, 5 event code, 6 and 7 texts. Each line is
/// flushed at once, so a run that dies leaves what it had written. No path, or disable(), writes nothing.
class OutputLog final
{
public:
    OutputLog(const QString& path, const QString& user);

    void disable() { m_enabled = false; }
    void write(
        const QString& kind, const QString& code, const QString& text6, const QString& text7 = QString());

private:
    QFile m_file;
    QString m_user;
    bool m_enabled = true;
    bool m_opened = false;
};
