#include "platform/PrivateDisplay.h"

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "platform/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Goes into both the authority file and the connection setup; the two must name the same method
// for the cookie to match.
const QByteArray kCookieName = QByteArrayLiteral("MIT-MAGIC-COOKIE-1");

// Prefixes a 16-bit length, high byte first, as the authority file wants it: the 18-byte cookie
// name gets 00 12, and an empty field is just 00 00.
QByteArray counted(const QByteArray& bytes)
{
    const auto size = quint16(bytes.size());
    return QByteArray(1, char(size >> 8)) + char(size & 0xff) + bytes;
}

// Fills up with zeros to a multiple of four: 18 bytes gain 2, while 16 gain none thanks to the
// outer remainder.
QByteArray padded(const QByteArray& bytes)
{
    return bytes + QByteArray((4 - bytes.size() % 4) % 4, '\0');
}

QString systemError(int error)
{
    return SystemErrorText::of(error);
}

class VirtualServer final
{
public:
    /// Starts Xvfb and holds one connection to it; throws Failure.
    VirtualServer();

    // waitpid gives 0 only while the child runs. The first call after its end reaps it and gets
    // its pid, later ones get -1; both count as not alive.
    bool alive()
    {
        int status = 0;
        return ::waitpid(m_pid, &status, WNOHANG) == 0;
    }
    QString display() const { return QLatin1Char(':') + QString::number(m_number); }
    // The file lies in the temporary folder and disappears with this object, so the path is good
    // only as long as the object exists.
    QString authority() const { return m_folder.filePath(QStringLiteral("Xauthority")); }

private:
    void writeAuthority(const QByteArray& cookie);
    void spawn();
    void hold(const QByteArray& cookie);

    QTemporaryDir m_folder { QDir::tempPath() + QStringLiteral("/meridex-x-XXXXXX") };
    pid_t m_pid = -1;
    int m_number = -1;
    // While this connection is open the server stays; with -terminate it ends when its last
    // client leaves, so it outlives this process only as long as a Windows program still uses it.
    FileDescriptor m_connection;
};

VirtualServer::VirtualServer()
{
    if (!m_folder.isValid())
        throw Failure(QStringLiteral("Не удается создать временную папку для виртуального экрана: ")
            + m_folder.errorString());
    QByteArray cookie(16, '\0');
    for (char& byte : cookie)
        byte = char(QRandomGenerator::system()->bounded(256));
    writeAuthority(cookie);
    spawn();
    // When the constructor throws, no destructor runs for this object, so the server is killed and
    // reaped here; otherwise it would stay behind as a process or a zombie.
    try {
        hold(cookie);
    } catch (const Failure&) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw;
    }
}

void VirtualServer::writeAuthority(const QByteArray& cookie)
{
    // One entry for any host and display (family "wild", empty number): the display number is
    // known only after the server has started with this file.
    QFile file(authority());
    // NewOnly refuses a file that already exists, and access is narrowed to the owner before the
    // cookie is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Failure(
            QStringLiteral("Не удается записать файл \"%1\": %2").arg(authority(), file.errorString()));
    // The two empty fields are address and display number. The entry comes to 2 + 2 + 2 + 20 + 18
    // = 44 bytes.
    const QByteArray entry
        = QByteArray("\xff\xff", 2) + counted({}) + counted({}) + counted(kCookieName) + counted(cookie);
    // The flush matters because the server is spawned next and reads the file by name.
    if (file.write(entry) != entry.size() || !file.flush())
        throw Failure(
            QStringLiteral("Не удается записать файл \"%1\": %2").arg(authority(), file.errorString()));
}

void VirtualServer::spawn()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Failure(QStringLiteral("Не удается запустить виртуальный экран Xvfb: ") + systemError(errno));
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    // The server reports its display number on this descriptor of its own.
    const int reportFd = writeEnd.get() == 9 ? 10 : 9;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The copy has no close-on-exec flag and so is the one pipe end the server inherits. Its
    // number must differ from the original's, as a plain dup2 onto itself would leave the flag
    // set; an original at 9 is therefore copied to 10.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), reportFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A blocked mask and ignored signals survive exec, so the server is given an empty mask and
    // default handling instead of whatever this process has set.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A session of its own: a terminal's Ctrl+C or the end of this process does not reach it.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray fd = QByteArray::number(reportFd);
    const QByteArray auth = QFile::encodeName(authority());
    // The pointers lead into fd and auth, which must stay alive and unchanged until the spawn call
    // returns.
    std::vector<char*> argv;
    for (const char* arg : { "Xvfb", "-displayfd", fd.constData(), "-auth", auth.constData(), "-nolisten",
             "tcp", "-terminate", "-screen", "0", "1280x1024x24" })
        argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    // posix_spawnp returns its error code instead of setting errno, so that value is what gets
    // reported.
    const int error = posix_spawnp(&m_pid, "Xvfb", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw Failure(QStringLiteral("Не удается запустить виртуальный экран Xvfb (пакет xvfb): ")
            + systemError(error));
    // This process must give up its own write end, or the read below would never see the end of
    // the pipe if the server exits early.
    writeEnd.reset();

    // Blocking is safe: the only writer is the server, so its exit ends the read as well.
    QByteArray number;
    char c = 0;
    // Collects digits up to the newline, so "99" and a newline give display 99. If the server
    // exits without reporting, the text stays empty and fails the conversion below. An interrupted
    // read is simply repeated.
    for (;;) {
        const ssize_t got = ::read(readEnd.get(), &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        number += c;
    }
    bool ok = false;
    m_number = number.toInt(&ok);
    if (!ok) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw Failure(QStringLiteral("Виртуальный экран Xvfb не запустился."));
    }
}

void VirtualServer::hold(const QByteArray& cookie)
{
    m_connection.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Display 99 is reached at /tmp/.X11-unix/X99. Even the longest int keeps the path far below
    // the size of sun_path, and the zeroed structure supplies the terminator.
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(m_number);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (m_connection.get() < 0
        || ::connect(m_connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw Failure(
            QStringLiteral("Не удается подключиться к виртуальному экрану Xvfb: ") + systemError(errno));
    // The connection setup of the X protocol, little-endian, version 11.0, with the cookie.
    QByteArray setup("l\0\x0b\0\0\0", 6);
    // Each length is a low byte followed by a zero high byte, and the last two zeros are unused.
    // With 12 header bytes, the name padded to 20 and the cookie of 16, the request is 48 bytes.
    setup += char(kCookieName.size()) + QByteArray(1, '\0') + char(cookie.size()) + QByteArray(3, '\0');
    setup += padded(kCookieName) + padded(cookie);
    // The first byte of the server's answer decides: 1 is success, other values mean a refusal or
    // a demand for more authentication.
    char answer = 0;
    if (::write(m_connection.get(), setup.constData(), size_t(setup.size())) != setup.size()
        || ::read(m_connection.get(), &answer, 1) != 1 || answer != 1)
        throw Failure(QStringLiteral("Виртуальный экран Xvfb не принял подключение."));
}

QMutex& serverMutex()
{
    static QMutex mutex;
    return mutex;
}

std::unique_ptr<VirtualServer>& server()
{
    static std::unique_ptr<VirtualServer> instance;
    return instance;
}

} // namespace

void PrivateDisplay::apply(QProcessEnvironment& environment)
{
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    // An empty DISPLAY counts as none. XAUTHORITY is copied only when set, so otherwise the
    // caller's value, if any, stays in place.
    if (!own.value(QStringLiteral("DISPLAY")).isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), own.value(QStringLiteral("DISPLAY")));
        if (own.contains(QStringLiteral("XAUTHORITY")))
            environment.insert(QStringLiteral("XAUTHORITY"), own.value(QStringLiteral("XAUTHORITY")));
        return;
    }
    // Held to the end of the function, so another thread can neither start a second server nor
    // replace this one before its display and file are copied out.
    const QMutexLocker lock(&serverMutex());
    std::unique_ptr<VirtualServer>& current = server();
    if (!current || !current->alive()) {
        // The dead server's folder and connection are released first. If the new one fails to
        // start, the pointer stays null and the next call tries again.
        current.reset();
        current = std::make_unique<VirtualServer>();
    }
    environment.insert(QStringLiteral("DISPLAY"), current->display());
    environment.insert(QStringLiteral("XAUTHORITY"), current->authority());
}
