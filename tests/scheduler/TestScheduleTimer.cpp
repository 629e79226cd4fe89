/*
 * Checks when the main form's schedule timer runs: after the settings load, as the checkbox is
 * toggled, around a tick, after a tick that failed and with an unusable database. Window builds a
 * form around a RecordingHost, which notes each requested start, or throws, instead of running a
 * job. Ticks come either from the timer through the event loop or from a direct AutoTimerTimer
 * call, which gives exactly one. Every test declares its fixture or folder before the Window, so
 * the form is destroyed first.
 */
#include "platform/Failure.h"
#include "platform/MessageFunnel.h"
#include "store/SettingsFile.h"
#include "tests/scheduler/ScheduleFixture.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/TestClock.h"
#include "ui/main/MainJobHost.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace {

/// Records the starts, and whether the scheduler's timer was running at that moment.
class RecordingHost final : public MainJobHost
{
public:
    void startLoad(qint32 baseId, qint32 entryId) override
    {
        record(QStringLiteral("load %1 %2").arg(baseId).arg(entryId));
    }
    void startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override
    {
        record(QStringLiteral("unload %1 %2 %3").arg(baseId).arg(onlyIfLoaded).arg(entryId));
    }
    void startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override
    {
        record(QStringLiteral("loadunload %1 %2 %3").arg(baseId).arg(onlyIfLoaded).arg(entryId));
    }
    void startAll(int mode) override { record(QStringLiteral("all %1").arg(mode)); }

    // Borrowed from the form, and null until Window has built it; record skips the timer check
    // while it is null.
    QTimer* timer = nullptr;
    /// When set, every start fails with this text.
    QString failWith;
    QStringList calls;
    int startsWhileTimerRan = 0;

private:
    void record(const QString& call)
    {
        // Throws before the append, so a failed start leaves no trace in calls or in the counter.
        if (!failWith.isEmpty())
            throw Failure(failWith);
        calls.append(call);
        if (timer && timer->isActive())
            ++startsWhileTimerRan;
    }
};

struct Window
{
    explicit Window(bool loadSettings = true)
    {
        auto recording = std::make_unique<RecordingHost>();
        // The raw pointer is taken before the move hands ownership to the form, so host must not
        // be used once the form is gone.
        host = recording.get();
        form = std::make_unique<TMainForm>(TMainForm::Mode::Program, std::move(recording));
        // AutoTimer belongs to the form, so the host can only learn of it after the constructor
        // returns.
        host->timer = form->AutoTimer;
        if (loadSettings)
            form->LoadSettings();
    }

    std::unique_ptr<TMainForm> form;
    RecordingHost* host = nullptr;
};

void writeAutoOff(bool autoOff)
{
    AppSettings settings;
    settings.main.autoOff = autoOff;
    SettingsFile().write(settings);
}

} // namespace

class TestScheduleTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offUntilTheSettingsAreLoaded_data()
    {
        QTest::addColumn<bool>("autoOff");
        QTest::newRow("schedules on") << false;
        QTest::newRow("all schedules off") << true;
    }

    void offUntilTheSettingsAreLoaded()
    {
        QFETCH(bool, autoOff);
        ScheduleFixture fixture;
        MessageAnswerer answers;
        writeAutoOff(autoOff);
        // Settings are left unloaded here so that the timer's state between construction and
        // LoadSettings can be checked.
        Window window(false);
        QVERIFY(!window.form->AutoTimer->isActive());
        window.form->LoadSettings();
        QCOMPARE(window.form->AutoTimer->isActive(), !autoOff);
        // The interval is in milliseconds, so 10 s, and it is expected in both rows, even when the
        // timer stays stopped.
        QCOMPARE(window.form->AutoTimer->interval(), 10000);
        QCOMPARE(window.form->Settings->AutoOffCB->isChecked(), autoOff);
        QVERIFY(answers.texts().isEmpty());
    }

    void switchingSchedulesOffAndOn()
    {
        ScheduleFixture fixture;
        MessageAnswerer answers;
        Window window;
        QCheckBox* autoOff = window.form->Settings->AutoOffCB;
        QVERIFY(window.form->AutoTimer->isActive());
        autoOff->click();
        QVERIFY(!window.form->AutoTimer->isActive());
        autoOff->click();
        QVERIFY(window.form->AutoTimer->isActive());
    }

    // The timer starts the due entries, and it is not running while the tick does.
    void theTimerTicks()
    {
        ScheduleFixture fixture;
        MessageAnswerer answers;
        TestClock clock;
        clock.setFrozen(true);
        const qint32 base = ScheduleFixture::addBase(QStringLiteral("Склад"));
        const qint32 entry = ScheduleFixture::addEntry(base, { { QStringLiteral("Type"), 0 } });
        Window window;
        // At 5 ms instead of 10 s, several ticks fit into the default timeout of QTRY_VERIFY,
        // whose event loop lets the timer fire.
        window.form->AutoTimer->setInterval(5);
        window.form->AutoTimer->start();
        // One start could come from a single tick; waiting for three also shows that the timer
        // goes on after a tick.
        QTRY_VERIFY(window.host->calls.size() >= 3);
        QCOMPARE(window.host->calls.first(), QStringLiteral("load %1 %2").arg(base).arg(entry));
        QCOMPARE(window.host->startsWhileTimerRan, 0);
        QVERIFY(window.form->AutoTimer->isActive());
        QVERIFY(answers.texts().isEmpty());
    }

    void afterATickThatFailed_data()
    {
        QTest::addColumn<QList<bool>>("clicksOnAutoOff");
        QTest::addColumn<bool>("runsAfter");
        QTest::newRow("nothing done in the error box") << QList<bool> {} << true;
        QTest::newRow("schedules switched off in the error box") << QList<bool> { true } << false;
        QTest::newRow("switched off and on again in the error box") << QList<bool> { true, false } << true;
    }

    // The error is shown, and the timer runs again after the tick (not inside it) unless the user
    // switched schedules off meanwhile.
    void afterATickThatFailed()
    {
        QFETCH(QList<bool>, clicksOnAutoOff);
        QFETCH(bool, runsAfter);
        ScheduleFixture fixture;
        TestClock clock;
        // The interval is a word instead of digits, which makes the tick fail; the message must
        // quote that word.
        ScheduleFixture::addEntry(ScheduleFixture::addBase(QStringLiteral("Склад")),
            { { QStringLiteral("Interval"), QStringLiteral("десять") } });
        Window window;
        QStringList shown;
        bool ranInBox = false;
        // Plays the user while the error box is open. It captures locals by reference, so it has
        // to be removed before they go out of scope.
        MessageFunnel::setHandler([&](const MessageFunnel::Message& message) {
            shown.append(message.text);
            for (bool on : clicksOnAutoOff)
                window.form->Settings->AutoOffCB->setChecked(on);
            // Read after the clicks: with { true, false } schedules are on again, yet the timer
            // must still be stopped, because the tick has not returned.
            ranInBox = window.form->AutoTimer->isActive();
            return true;
        });
        window.form->AutoTimerTimer();
        MessageFunnel::setHandler({});
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(QStringLiteral("десять")), qPrintable(shown.first()));
        QVERIFY(!ranInBox);
        QCOMPARE(window.form->AutoTimer->isActive(), runsAfter);
        QVERIFY(window.host->calls.isEmpty());
    }

    void aStartThatThrows()
    {
        ScheduleFixture fixture;
        MessageAnswerer answers;
        TestClock clock;
        ScheduleFixture::addEntry(ScheduleFixture::addBase(QStringLiteral("Склад")));
        Window window;
        // Set once the window is up, so the exception comes out of the start that the tick
        // requests and must end as one message.
        window.host->failWith = QStringLiteral("Нет памяти");
        window.form->AutoTimerTimer();
        QCOMPARE(answers.texts(), QStringList { QStringLiteral("Нет памяти") });
        QVERIFY(window.form->AutoTimer->isActive());
    }

    // With a file that is no database the start-up said so once; the timer does not repeat it.
    void noTicksWithoutADatabase()
    {
        TempProgramFolder folder;
        MessageAnswerer answers;
        {
            // The inner scope closes the file, so all 4096 bytes are on disk before the window
            // looks for its database.
            QFile file(folder.file(QStringLiteral("bases.mdb")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        Window window;
        QVERIFY(!window.form->databaseReady());
        // The baseline is a count, so the test does not depend on how many messages the start-up
        // shows, only on the tick adding none.
        const int shownAtStart = int(answers.texts().size());
        QVERIFY(shownAtStart >= 1);
        window.form->AutoTimerTimer();
        QCOMPARE(int(answers.texts().size()), shownAtStart);
        QVERIFY(window.form->AutoTimer->isActive());
    }
};

QTEST_MAIN(TestScheduleTimer)
#include "TestScheduleTimer.moc"
