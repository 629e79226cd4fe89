#pragma once

#include "store/AppSettings.h"

#include <QObject>
#include <QThread>

/// Sends alert letters on a thread of its own, one after another, so a slow or dead mail server never
/// holds up a job or the window. The thread ends with the object; a letter being sent then is
/// finished (within the network time-outs), letters still waiting are dropped.
class AlertSender final : public QObject
{
    Q_OBJECT

public:
    explicit AlertSender(QObject* parent = nullptr);
    ~AlertSender() override;

    /// Queues one letter and returns at once; the outcome comes as sent() or failed().
    void send(const AlertOptions& options, const QString& subject, const QString& text);

Q_SIGNALS:
    /// On the owner's thread. `to` is the recipient, `reason` the failure's own text (no password).
    void sent(const QString& to);
    void failed(const QString& to, const QString& reason);

private:
    void deliver(const AlertOptions& options, const QString& subject, const QString& text);

    QThread m_thread;
    QObject* m_worker = nullptr;
};
