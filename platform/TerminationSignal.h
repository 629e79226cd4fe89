#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGTERM (how systemd stops a service, and how a session ends a program), SIGINT and SIGHUP (a
/// closed terminal) into a signal delivered from the event loop, where it is safe to save and close in
/// order.
class TerminationSignal final : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
