#pragma once

#include "platform/ProgramFolder.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

/// One running Meridex per program folder: a lock file and a local socket in the user's runtime folder,
/// both named after the folder's canonical path (name()), so copies of other folders run beside it and
/// never take its requests. A second start for the folder connects and hands over one request: the
/// number 0x402..0x407 and its argument, or ShowWindowRequest.
///
/// On the wire a request is 12 bytes: "MRDX", the number and the argument as big-endian 32-bit
/// integers. The running instance answers one byte, 'A' when it took the request, 'R' when not.
/// A question (the status request) is answered 'A', the length as a big-endian 32-bit integer and
/// that many bytes, or 'R'.
class InstanceChannel final : public QObject
{
    Q_OBJECT

public:
    static constexpr int FirstRequest = 0x402;
    static constexpr int LastRequest = 0x407;
    /// Bring the window to the front: a second start without switches.
    static constexpr int ShowWindowRequest = 0x408;
    /// A question with an answer: the state of the running instance as text (UTF-8).
    static constexpr int StatusRequest = 0x410;

    /// The instance of programFolder: the running one, or this process once claim() succeeds.
    explicit InstanceChannel(const QString& programFolder = ProgramFolder::path(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    /// The folder RuntimeFolder chooses; empty when it refused one (claim() then says why).
    static QString folder();
    /// "Meridex-" and 16 hexadecimal digits of a hash of the folder's canonical path (links resolved,
    /// a part that does not exist yet taken as written): the socket's name, and with ".lock" the lock's.
    static QString name(const QString& programFolder);
    /// Where the running instance listens, or would listen when none runs.
    QString socketPath() const;

    /// Takes the lock; true when this process is the running instance. Failure counts as a second start.
    bool claim();
    /// Starts taking requests (after claim). False when the socket cannot be made; see errorString().
    bool listen();
    QString errorString() const { return m_error; }

    /// From a second start: hands one request to the running instance; true when it took it.
    /// Never waits longer than about timeoutMs.
    bool send(int number, qint32 argument, int timeoutMs = 5000) const;
    /// From a second start: true when a running instance answers at all, so only then may the start
    /// say that Meridex is running.
    bool answers(int timeoutMs = 3000) const;
    /// For a start that found the lock taken but no instance answering: who holds it.
    QString silentHolderText() const;

    /// What the running instance answers to the status request; it runs on the thread of the channel
    /// and throws (anything) when it has no answer.
    void setStatusProvider(std::function<QByteArray()> provider) { m_statusProvider = std::move(provider); }
    /// True when a live process holds the instance lock; never takes the lock itself.
    bool isRunning() const;
    /// From a second start: asks the running instance the status request; its answer, or nothing.
    std::optional<QByteArray> askStatus(int timeoutMs = 5000) const;

Q_SIGNALS:
    /// Delivered from the event loop, one request at a time, after the sender has been answered.
    void requestReceived(int number, qint32 argument);

private:
    /// The runtime folder where a live process holds this instance's lock; the own choice when none.
    QString instanceFolder() const;
    char exchange(const QByteArray& request, int timeoutMs) const;
    void accept();
    void read(QLocalSocket* socket);
    void answerStatus(QLocalSocket* socket);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_error;
    std::function<QByteArray()> m_statusProvider;
};
