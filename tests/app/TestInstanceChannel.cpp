/*
 * Tests how starts of the program find the one instance of a program folder, hand requests to it
 * and ask its status. Some tests start real processes and read the request trace; others use
 * InstanceChannel objects inside the test process, where the channel answers from this thread's
 * event loop. An instance first claims its lock and then listens, and several tests stop between
 * the two steps to see what a start reports. The last tests choose and prepare the folder that
 * holds the lock. Environment changes made here are inherited by the processes started afterwards.
 */
#include "platform/InstanceChannel.h"
#include "tests/app/MeridexProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs of spaces give no empty arguments: "/READ /WRITE 5" becomes three.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Hands a request over from another thread, as a second start would, while this thread's loop serves.
bool sendFromThread(int number, qint32 argument)
{
    // send() blocks until it is answered, and the channel answers from this thread's loop, so
    // calling it here directly would leave nobody to reply. The flag is written by the other
    // thread and read after wait() has reported its end, which makes a lock needless.
    bool taken = false;
    QThread* thread = QThread::create([&] { taken = InstanceChannel().send(number, argument, 3000); });
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    delete thread;
    return taken;
}

} // namespace

class TestInstanceChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A service has no XDG_RUNTIME_DIR of its own, an administrator's shell has one: a start from the
    // shell still finds the one running instance, hands its request over and never becomes a second.
    void startsOfAnotherEnvironmentFindTheInstance()
    {
        TempProgramFolder folder;
        // The '=' with nothing after it sets the variable to an empty value rather than removing
        // it.
        const QStringList service { u"XDG_RUNTIME_DIR="_s };
        MeridexProcess first({}, service);
        QVERIFY2(!first.waitForLine(u"ready"_s).isEmpty(), qPrintable(first.standardError()));
        const QString name = InstanceChannel::name(folder.path());
        QVERIFY(QFileInfo::exists(folder.root() + u"/home/.cache/meridex/"_s + name));

        // The shell gets a runtime folder open to its owner alone, as a login session has. It is a
        // valid choice, so a start that looked no further would miss the instance in the home
        // folder.
        const QString shell = folder.root() + u"/run"_s;
        QVERIFY(QDir().mkpath(shell));
        QVERIFY(QFile::setPermissions(
            shell, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const MeridexProcess::Result request
            = MeridexProcess::run(words("/WRITE 7"), { u"XDG_RUNTIME_DIR="_s + shell });
        QCOMPARE(request.exitCode, 0);
        QCOMPARE(first.waitForLine(u"request"_s), u"request 0x403 7"_s);
        // A start without a switch fails with exit code 1 but still sends 0x408, so the running
        // instance's window comes up.
        const MeridexProcess::Result bare = MeridexProcess::run({}, { u"XDG_RUNTIME_DIR="_s + shell });
        QCOMPARE(bare.exitCode, 1);
        QVERIFY2(bare.err.contains(u"Меридекс уже запущен."_s), qPrintable(bare.err));
        QCOMPARE(first.waitForLine(u"request"_s), u"request 0x408 0"_s);
        // Had one of the two starts become an instance of its own, its file would lie here.
        QVERIFY(!QFileInfo::exists(shell + u'/' + name));
        QCOMPARE(first.terminate(), 0);
    }

    // The instance is the program folder's, however the folder is written; another folder is another
    // instance, also one that does not exist yet.
    void nameFollowsTheCanonicalPath_data()
    {
        QTest::addColumn<QString>("spelling"); ///< relative to the test's root
        QTest::addColumn<bool>("same"); ///< the instance of root/prog
        QTest::newRow("as it is") << u"prog"_s << true;
        QTest::newRow("trailing slash") << u"prog/"_s << true;
        QTest::newRow("through ..") << u"home/../prog"_s << true;
        QTest::newRow("through a link") << u"link"_s << true;
        QTest::newRow("a link to its parent") << u"up/prog"_s << true;
        QTest::newRow("a sibling") << u"home"_s << false;
        QTest::newRow("below it") << u"prog/prog"_s << false;
        QTest::newRow("not made yet") << u"later"_s << false;
        QTest::newRow("letter case") << u"Prog"_s << false;
    }

    void nameFollowsTheCanonicalPath()
    {
        QFETCH(QString, spelling);
        QFETCH(bool, same);
        TempProgramFolder folder;
        const QString root = folder.root();
        // Both links must exist before the names are taken: "link" points at the program folder
        // itself, "up" at the root above it, so up/prog leads back to prog.
        QVERIFY(QFile::link(root + u"/prog"_s, root + u"/link"_s));
        QVERIFY(QFile::link(root, root + u"/up"_s));
        const QString name = InstanceChannel::name(folder.path());
        // A fixed prefix and 16 hexadecimal digits, whatever the length or the characters of the
        // path.
        QVERIFY2(QRegularExpression(u"^Meridex-[0-9a-f]{16}$"_s).match(name).hasMatch(), qPrintable(name));
        // Equality is compared with the expected flag, so the same line checks that other
        // spellings agree and that other folders differ.
        QCOMPARE(InstanceChannel::name(root + u'/' + spelling) == name, same);
        // A folder made after a start keeps the name that start gave it.
        const QString later = InstanceChannel::name(root + u"/later"_s);
        QVERIFY(QDir().mkpath(root + u"/later"_s));
        QCOMPARE(InstanceChannel::name(root + u"/later"_s), later);
    }

    // A switch may begin with '/', '-' or '\\' in either letter case, and its number may stand
    // before it. With two switches the last one counts: "/READ /WRITE 5" arrives as 0x403's
    // neighbour 0x402 would for /READ alone only if the row says so, so the expected column is the
    // rule to read.
    void secondStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("handled");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("/READ 12") << words("/READ 12") << QStringLiteral("request 0x402 12") << 0;
        QTest::newRow("-read 12") << words("-read 12") << QStringLiteral("request 0x402 12") << 0;
        QTest::newRow("12 /READ") << words("12 /READ") << QStringLiteral("request 0x402 12") << 0;
        QTest::newRow("/READ /WRITE 5") << words("/READ /WRITE 5") << QStringLiteral("request 0x402 5") << 0;
        QTest::newRow("\\write 3") << words("\\write 3") << QStringLiteral("request 0x403 3") << 0;
        QTest::newRow("/READ_WRITE 9") << words("/READ_WRITE 9") << QStringLiteral("request 0x404 9") << 0;
        QTest::newRow("/ALL_READ") << words("/ALL_READ") << QStringLiteral("request 0x405 0") << 0;
        QTest::newRow("-all_write") << words("-all_write") << QStringLiteral("request 0x406 0") << 0;
        QTest::newRow("/ALL_READ_WRITE")
            << words("/ALL_READ_WRITE") << QStringLiteral("request 0x407 0") << 0;
        // It still says so, and the running window comes to the front.
        QTest::newRow("no switch") << QStringList() << QStringLiteral("request 0x408 0") << 1;
        // Unusable arguments end with exit code 1 and hand over nothing; the empty column means
        // that no request is expected.
        QTest::newRow("/READ without a number") << words("/READ") << QString() << 1;
        QTest::newRow("Hide") << words("Hide") << QString() << 1;
    }

    void secondStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, handled);
        QFETCH(int, exitCode);
        TempProgramFolder folder;
        MeridexProcess first;
        QVERIFY2(!first.waitForLine(QStringLiteral("ready")).isEmpty(), qPrintable(first.standardError()));

        const MeridexProcess::Result second = MeridexProcess::run(arguments);
        QCOMPARE(second.exitCode, exitCode);
        if (exitCode == 0)
            QVERIFY2(!second.err.contains(QStringLiteral("Меридекс уже запущен.")), qPrintable(second.err));
        else
            QVERIFY2(second.err.contains(QStringLiteral("Меридекс уже запущен.")), qPrintable(second.err));

        // A marker request shows that the second start handed over exactly what it should, and no more.
        QCOMPARE(MeridexProcess::run(words("/WRITE 999")).exitCode, 0);
        const QString marker = QStringLiteral("request 0x403 999");
        QStringList expected;
        if (!handled.isEmpty())
            expected.append(handled);
        expected.append(marker);
        QStringList seen;
        // Stops at the expected number of lines. An empty line means a time-out or an ended
        // process, and breaking off then lets the comparison below show what did arrive.
        while (seen.size() < expected.size()) {
            const QString line = first.waitForLine(QStringLiteral("request"));
            if (line.isEmpty())
                break;
            seen.append(line);
        }
        QCOMPARE(seen, expected);
        QCOMPARE(first.terminate(), 0);
    }

    void firstStartHandlesItsOwnRequest()
    {
        TempProgramFolder folder;
        MeridexProcess first(words("/ALL_WRITE"));
        // waitForLine drops the lines before its match, so finding "ready" afterwards also proves
        // the order: the start handles its own request first and reports ready later.
        QCOMPARE(first.waitForLine(QStringLiteral("request")), QStringLiteral("request 0x406 0"));
        QVERIFY(!first.waitForLine(QStringLiteral("ready")).isEmpty());
        QCOMPARE(first.terminate(), 0);
    }

    void crashedInstanceDoesNotBlockTheNext()
    {
        TempProgramFolder folder;
        {
            MeridexProcess crashed;
            QVERIFY(!crashed.waitForLine(QStringLiteral("ready")).isEmpty());
            // SIGKILL leaves the program no chance to clean up, and waiting for the end makes sure
            // it is gone before the next start.
            crashed.process().kill();
            crashed.process().waitForFinished();
        }
        // Confirms the premise: the socket file of the dead instance is still there, and the next
        // start has to get past it.
        QVERIFY(QFileInfo::exists(InstanceChannel().socketPath()));
        MeridexProcess next;
        QVERIFY2(!next.waitForLine(QStringLiteral("ready")).isEmpty(), qPrintable(next.standardError()));
        QCOMPARE(MeridexProcess::run(words("/READ 1")).exitCode, 0);
        QCOMPARE(next.waitForLine(QStringLiteral("request")), QStringLiteral("request 0x402 1"));
        QCOMPARE(next.terminate(), 0);
    }

    // A lock that nobody answers for is no running Meridex: the start says who holds it instead.
    void silentLockHolderIsNotCalledRunning_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("/READ 4") << words("/READ 4");
        QTest::newRow("no switch") << QStringList();
    }

    void silentLockHolderIsNotCalledRunning()
    {
        QFETCH(QStringList, arguments);
        TempProgramFolder folder;
        InstanceChannel holder;
        // Claims the lock but does not listen, so a start finds the lock taken and gets no answer
        // from its holder.
        QVERIFY(holder.claim());
        const MeridexProcess::Result second = MeridexProcess::run(arguments);
        QCOMPARE(second.exitCode, 1);
        // The holder is this test, so the process id in the message must be the test's own.
        QVERIFY2(!second.err.contains(QStringLiteral("Меридекс уже запущен.")), qPrintable(second.err));
        QVERIFY2(second.err.contains(QStringLiteral("Файл блокировки %1/%2.lock занят процессом %3")
                                         .arg(InstanceChannel::folder(), InstanceChannel::name(folder.path()))
                                         .arg(QCoreApplication::applicationPid())),
            qPrintable(second.err));
    }

    // An instance of an earlier version took one lock per user and may run any folder: a start
    // beside it says so rather than running a second scheduler on the same bases.
    void earlierVersionRunningIsSaid()
    {
        TempProgramFolder folder;
        // The old lock has a fixed name without the folder's digits, so it stands for an instance
        // of whatever folder. tryLock(0) takes it at once or fails, without waiting.
        QLockFile earlier(InstanceChannel::folder() + u"/Meridex.lock"_s);
        QVERIFY(earlier.tryLock(0));
        const MeridexProcess::Result start = MeridexProcess::run({});
        QCOMPARE(start.exitCode, 1);
        QVERIFY2(start.err.contains(u"Работает Меридекс прежней версии (процесс %1)"_s.arg(
                     QCoreApplication::applicationPid())),
            qPrintable(start.err));
        // Once the old lock is released the same start must succeed, which shows that nothing but
        // the lock held it back.
        earlier.unlock();
        MeridexProcess next;
        QVERIFY2(!next.waitForLine(u"ready"_s).isEmpty(), qPrintable(next.standardError()));
        QCOMPARE(next.terminate(), 0);
    }

    void channelTakesOnlyWellFormedRequests()
    {
        TempProgramFolder folder;
        InstanceChannel channel;
        QVERIFY(channel.claim());
        QVERIFY2(channel.listen(), qPrintable(channel.errorString()));
        InstanceChannel other;
        // The claim is exclusive even between two objects of one process.
        QVERIFY(!other.claim());
        QSignalSpy received(&channel, &InstanceChannel::requestReceived);

        const QFileInfo socket(channel.socketPath());
        QVERIFY(socket.exists());
        // Masks out the owner's bits: neither group nor others may read or write the socket, so
        // other ordinary users cannot send requests.
        QCOMPARE(socket.permissions()
                & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                    | QFileDevice::WriteOther),
            QFileDevice::Permissions());

        // Client and channel share this thread, so the loop alternates between running the
        // channel's events and waiting for its reply. 100 rounds of at most 20 ms bound the wait
        // to about 2 seconds.
        const auto raw = [](const QByteArray& bytes) {
            QLocalSocket client;
            client.connectToServer(InstanceChannel().socketPath());
            if (!client.waitForConnected(2000))
                return QByteArray("no connection");
            client.write(bytes);
            client.flush();
            QByteArray answer;
            for (int i = 0; i < 100 && answer.isEmpty() && client.state() == QLocalSocket::ConnectedState;
                 ++i) {
                QCoreApplication::processEvents();
                client.waitForReadyRead(20);
                answer += client.readAll();
            }
            return answer;
        };
        // A message is 12 bytes: four letters, then the request number and the argument, four
        // bytes each with the high byte first. The length is given because the literal holds zero
        // bytes and would otherwise be cut at the first.
        QCOMPARE(raw(QByteArray("MRDX\0\0\x04\x01\0\0\0\x05", 12)), QByteArray("R")); // 0x401 is no request
        QCOMPARE(raw(QByteArray("XXXX\0\0\x04\x02\0\0\0\x05", 12)), QByteArray("R"));
        // One byte too many is refused as well; the length must match exactly.
        QCOMPARE(raw(QByteArray("MRDX\0\0\x04\x02\0\0\0\x05\x07", 13)), QByteArray("R"));
        QCoreApplication::processEvents();
        // A refused message must not reach the program as a request either.
        QCOMPARE(received.count(), 0);

        // A negative argument checks that the sign survives the trip through the four bytes.
        QVERIFY(sendFromThread(0x404, -7));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), 0x404);
        QCOMPARE(received.at(0).at(1).toInt(), -7);
        QVERIFY(sendFromThread(InstanceChannel::ShowWindowRequest, 0));
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(received.at(1).at(0).toInt(), 0x408);
        // 0x409 lies just past the show-window request 0x408, as 0x401 above lies just before the
        // first valid number.
        QCOMPARE(raw(QByteArray("MRDX\0\0\x04\x09\0\0\0\0", 12)), QByteArray("R"));
    }

    void statusQuestion()
    {
        TempProgramFolder folder;
        QVERIFY(!InstanceChannel().isRunning());
        auto channel = std::make_unique<InstanceChannel>();
        QVERIFY(channel->claim());
        // The claim alone counts as running, before the channel listens.
        QVERIFY(InstanceChannel().isRunning());
        QVERIFY2(channel->listen(), qPrintable(channel->errorString()));
        QSignalSpy received(channel.get(), &InstanceChannel::requestReceived);
        // Like sendFromThread, the question is asked from a second thread while this one serves
        // the channel. The optional keeps "no answer" apart from an empty answer.
        const auto ask = [] {
            std::optional<QByteArray> answer;
            QThread* thread = QThread::create([&] { answer = InstanceChannel().askStatus(3000); });
            thread->start();
            while (!thread->wait(10))
                QCoreApplication::processEvents();
            delete thread;
            return answer;
        };

        QVERIFY(!ask().has_value()); // no one to answer yet
        // Bigger than one read of the socket, and not ASCII.
        QByteArray big;
        // At 32 bytes a line plus the digits of its number this comes to 728,890 bytes, so the
        // answer has to be put together from several reads. The Cyrillic letters take two bytes
        // each, which shows up a length counted in characters.
        for (int i = 0; i < 20000; ++i)
            big += QStringLiteral("Склад %1\t\t\tожидание\t\n").arg(i).toUtf8();
        channel->setStatusProvider([&big] { return big; });
        QCOMPARE(ask(), std::optional<QByteArray>(big));
        channel->setStatusProvider([] { return QByteArray(); });
        // An empty status is still an answer, so the optional must hold a value here.
        QCOMPARE(ask(), std::optional<QByteArray>(QByteArray()));
        // An exception in the provider must cost the asker its answer and nothing more; the
        // channel goes on.
        channel->setStatusProvider([]() -> QByteArray { throw std::runtime_error("no database"); });
        QVERIFY(!ask().has_value());
        QCoreApplication::processEvents();
        // Status questions travel over the same channel but must not be reported as requests.
        QCOMPARE(received.count(), 0);

        // Destroying the channel gives up the claim, so a later start finds nobody running.
        channel.reset();
        QVERIFY(!InstanceChannel().isRunning());
    }

    // Without a runtime folder of this user's, the lock goes to the home folder, where no other user
    // can make it first.
    void runtimeFolderChoice_data()
    {
        QTest::addColumn<QString>("runtime"); ///< "unset", "ours", "open" (0755) or "foreign" (nobody's)
        QTest::addColumn<bool>("home"); ///< HOME usable; else the temporary folder is the last resort
        QTest::addColumn<QString>("expected"); ///< relative to the test's root
        QTest::newRow("runtime folder") << u"ours"_s << true << u"run"_s;
        QTest::newRow("unset") << u"unset"_s << true << u"home/.cache/meridex"_s;
        QTest::newRow("open to others") << u"open"_s << true << u"home/.cache/meridex"_s;
        QTest::newRow("another user's") << u"foreign"_s << true << u"home/.cache/meridex"_s;
        // Without a usable home the temporary folder is the last resort. The user id in the name
        // keeps users of a shared folder apart.
        QTest::newRow("no home") << u"unset"_s << false << u"tmp/meridex-%1"_s.arg(::geteuid());
    }

    void runtimeFolderChoice()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, home);
        QFETCH(QString, expected);
        TempProgramFolder folder;
        const QString root = folder.root();
        QDir(root).mkdir(u"tmp"_s);
        // Points the temporary folder into the test's root, so the last resort can be checked
        // without touching the machine's own.
        qputenv("TMPDIR", QFile::encodeName(root + u"/tmp"_s));
        const QByteArray run = QFile::encodeName(root + u"/run"_s);
        if (runtime == u"unset"_s)
            qunsetenv("XDG_RUNTIME_DIR");
        else if (runtime == u"open"_s)
            ::chmod(run.constData(), 0755);
        else if (runtime == u"foreign"_s)
            QVERIFY(::chown(run.constData(), 65534, 65534) == 0);
        if (!home) {
            // Below a file, where not even root can make a folder.
            QFile file(root + u"/not-a-folder"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            qputenv("HOME", QFile::encodeName(file.fileName() + u"/home"_s));
        }

        const QString path = root + u'/' + expected;
        QCOMPARE(InstanceChannel::folder(), path);
        // These flags use one hexadecimal digit for each class of user, so 0x0077 picks group and
        // others. A folder of mode 0755 would leave 0x0055 and fail.
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
        InstanceChannel channel;
        QVERIFY2(channel.claim(), qPrintable(channel.errorString()));
        QVERIFY(QFileInfo::exists(path + u'/' + InstanceChannel::name(folder.path()) + u".lock"_s));
        // The variable belongs to the whole test process, and the folder it names goes away with
        // this test.
        qunsetenv("TMPDIR");
    }

    // A fall-back folder that is there already is used only when it is this user's own; one of this
    // user's that is open to others is closed first.
    void existingFallbackFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::newRow("ours, open to all") << u"open"_s << true;
        QTest::newRow("another user's") << u"foreign"_s << false;
        QTest::newRow("a link to ours") << u"link"_s << false;
        QTest::newRow("a file") << u"file"_s << false;
    }

    void existingFallbackFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        TempProgramFolder folder;
        // Without a runtime folder the choice falls on the home folder, which is where the
        // prepared entry lies.
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = folder.root() + u"/home/.cache/meridex"_s;
        // Makes the parent alone, so that the branch below decides what stands at the final path.
        QDir().mkpath(folder.root() + u"/home/.cache"_s);
        if (kind == u"open"_s) {
            QVERIFY(QDir().mkpath(path));
            ::chmod(QFile::encodeName(path).constData(), 0777);
        } else if (kind == u"foreign"_s) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        } else if (kind == u"link"_s) {
            // The target belongs to this user, yet the link is refused: what counts is the entry
            // at the path itself, not where it leads.
            QDir(folder.root()).mkdir(u"elsewhere"_s);
            QVERIFY(QFile::link(folder.root() + u"/elsewhere"_s, path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        InstanceChannel channel;
        QCOMPARE(channel.claim(), usable);
        if (usable) {
            QCOMPARE(InstanceChannel::folder(), path);
            QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
            return;
        }
        // An empty folder name says that there is no usable place for the lock, and the message
        // names the path that stood in the way.
        QVERIFY(InstanceChannel::folder().isEmpty());
        QVERIFY2(channel.errorString().contains(path), qPrintable(channel.errorString()));
        // The program itself says what is wrong, and never that it runs already.
        const MeridexProcess::Result start = MeridexProcess::run({}, { u"XDG_RUNTIME_DIR"_s });
        QCOMPARE(start.exitCode, 1);
        QVERIFY2(start.err.contains(channel.errorString()), qPrintable(start.err));
        QVERIFY(!start.err.contains(u"Меридекс уже запущен."_s));
    }
};

// The channel needs an event loop but no window, so a QCoreApplication will do.
QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "TestInstanceChannel.moc"
