#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

/// One running Meridex per user: a lock file and a local socket named "Meridex" in the user's runtime
/// folder. A second start connects and hands over one request: the number 0x402..0x407 and its argument,
/// or ShowWindowRequest.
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

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    /// The folder RuntimeFolder chooses; empty when it refused one (claim() then says why).
    static QString folder();
    static QString socketPath();

    /// Takes the lock; true when this process is the running instance. Failure counts as a second start.
    bool claim();
    /// Starts taking requests (after claim). False when the socket cannot be made; see errorString().
    bool listen();
    QString errorString() const { return m_error; }

    /// From a second start: hands one request to the running instance; true when it took it.
    /// Never waits longer than about timeoutMs.
    static bool send(int number, qint32 argument, int timeoutMs = 5000);
    /// From a second start: true when a running instance answers at all, so only then may the start
    /// say that Meridex is running.
    static bool answers(int timeoutMs = 3000);
    /// For a start that found the lock taken but no instance answering: who holds it.
    static QString silentHolderText();

    /// What the running instance answers to the status request; it runs on the thread of the channel
    /// and throws (anything) when it has no answer.
    void setStatusProvider(std::function<QByteArray()> provider) { m_statusProvider = std::move(provider); }
    /// True when a live process holds the instance lock; never takes the lock itself.
    static bool isRunning();
    /// From a second start: asks the running instance the status request; its answer, or nothing.
    static std::optional<QByteArray> askStatus(int timeoutMs = 5000);

Q_SIGNALS:
    /// Delivered from the event loop, one request at a time, after the sender has been answered.
    void requestReceived(int number, qint32 argument);

private:
    void accept();
    void read(QLocalSocket* socket);
    void answerStatus(QLocalSocket* socket);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_error;
    std::function<QByteArray()> m_statusProvider;
};
