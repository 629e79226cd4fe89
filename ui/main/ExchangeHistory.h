#pragma once

#include "ui/main/HistoryLines.h"

#include <QObject>
#include <QSet>

/// The exchange history of the main window: the lines the box shows and the daily files.
/// Main thread only; jobs reach it through their host.
class ExchangeHistory final : public QObject
{
    Q_OBJECT

public:
    explicit ExchangeHistory(QObject* parent = nullptr);

    HistoryLines& lines() { return m_lines; }
    const HistoryLines& lines() const { return m_lines; }

    /// AddHistoryLine: to the daily files (errors with "!!!" in front) while saveToFiles, and to the box.
    /// What keeps the files from taking it is said once in the box (and on standard error).
    void addLine(const QString& line, bool isError, const QString& category, bool saveToFiles);
    /// Also writes every line to standard error (errors with "!!!" in front of each of their lines), for
    /// a service or a headless run whose window nobody sees: the journal keeps it.
    void setEchoToStandardError(bool on) { m_echo = on; }
    /// "Очистить историю обмена": the box only; the daily files stay.
    void clear() { m_lines.clear(); }
    /// "Сохранить историю обмена в файл": rich text with the colours and bold of the box, whatever
    /// the file's extension. Saved atomically; throws Failure when the file cannot be written.
    void saveRtf(const QString& path, const QString& fontName) const;

private:
    void sayOnce(const QString& problem);

    HistoryLines m_lines;
    bool m_echo = false;
    QSet<QString> m_said; ///< what the daily files could not take, said once each
};
