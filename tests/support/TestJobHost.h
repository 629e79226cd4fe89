#pragma once

#include "jobs/ThreadedJobHost.h"

#include <functional>

/// A JobHost for tests: the synchronised calls run on the thread that made the host (the test's
/// main thread, which must spin its event loop while jobs run), and it records every history
/// line, balloon and sound request. Jobs are started through a real JobStarter.
class TestJobHost final : public ThreadedJobHost
{
    Q_OBJECT

public:
    struct Line
    {
        QString text;
        bool isError = false;
        QString category;
        bool operator==(const Line&) const = default;
    };
    struct Balloon
    {
        QString text;
        QString title;
        int seconds = 0;
    };
    using LineSink = std::function<void(const QString& line, bool isError, const QString& category)>;

    explicit TestJobHost(const MainOptions& options = {});
    ~TestJobHost() override;

    void addHistoryLine(const QString& line, bool isError, const QString& category) override;
    bool showTrayBalloon(const QString& text, const QString& title, int seconds) override;
    void playSoundAlert(quint32 startTick) override;
    /// What showTrayBalloon answers (false: no tray).
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    /// Also hands every line to sink (on the main thread), e.g. to the real history.
    void setLineSink(LineSink sink) { m_sink = std::move(sink); }

    const QList<Line>& lines() const { return m_lines; }
    QStringList lineTexts() const;
    const QList<Balloon>& balloons() const { return m_balloons; }
    const QList<quint32>& soundTicks() const { return m_soundTicks; }
    void clearRecords();

    /// Spins the event loop until every job thread has ended; false after timeoutMs (real time).
    bool waitIdle(int timeoutMs = 60000);
    /// True when every running list and the received codes are empty.
    bool listsEmpty() const;

private:
    QList<Line> m_lines;
    QList<Balloon> m_balloons;
    QList<quint32> m_soundTicks;
    LineSink m_sink;
    bool m_trayAvailable = true;
};
