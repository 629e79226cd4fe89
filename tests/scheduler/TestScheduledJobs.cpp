#include "store/Database.h"
#include "store/SettingsFile.h"
#include "tests/jobs/ExchangeStand.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"

#include <QCheckBox>
#include <QSqlQuery>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// 50 ms of real time are the scheduler's 10 s at the fixture's clock speed.
constexpr int kTick = 50;
constexpr int kLong = 60000;

// An entry at 10:00 every day of a base that is switched to "Автоматически".
qint32 addEntry(qint32 baseId, int type, int tryCount, int tryUsed = 0)
{
    Database::run(u"UPDATE `bases` SET `AutoExchange`=1 WHERE `ID`=:id"_s, { { u"id"_s, baseId } });
    QSqlQuery query = Database::run(
        u"INSERT INTO `sync_times` (`Base_id`, `Day`, `Time`, `Type`, `WriteIfRead`, `Interval`, "
        u"`try_count`, "
        "`try_used`, `TimeBorder`) VALUES (:b, 7, '1899-12-30 10:00:00.000', :type, 0, 10, :count, :used, 'n')"_s,
        { { u"b"_s, baseId }, { u"type"_s, type }, { u"count"_s, tryCount }, { u"used"_s, tryUsed } });
    return query.lastInsertId().toInt();
}

// The program as a user starts it: the settings file names the 1C stand-in, schedules are on.
std::unique_ptr<TMainForm> start()
{
    AppSettings settings;
    settings.main.pathTo1C = OneCBase::program();
    settings.main.showInTray = false;
    settings.main.soundAlert = false;
    SettingsFile().write(settings);
    auto form = std::make_unique<TMainForm>();
    form->LoadSettings();
    form->AutoTimer->setInterval(kTick);
    return form;
}

// Switches schedules off and waits for the jobs to end.
bool stop(TMainForm& form)
{
    form.Settings->AutoOffCB->setChecked(true);
    return QTest::qWaitFor([&] { return form.host().starter().runningJobs() == 0; }, kLong);
}

// The entry and exit lines of the jobs in the history, as "in" and "out".
QStringList jobLines(TMainForm& form, const QString& kind)
{
    QStringList result;
    const QStringList lines = form.History->LogRE->toPlainText().split(u'\n');
    for (const QString& l : lines) {
        if (l.endsWith(u"] - Вход в процесс "_s + kind))
            result.append(u"in"_s);
        else if (l.endsWith(u"] - Выход с процесса "_s + kind))
            result.append(u"out"_s);
    }
    return result;
}

QStringList alternating(int jobs)
{
    QStringList result;
    for (int i = 0; i < jobs; ++i)
        result << u"in"_s << u"out"_s;
    return result;
}

} // namespace

class TestScheduledJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void attemptsOfAFailingJob_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("load") << 0;
        QTest::newRow("unload") << 1;
    }

    // Three attempts, each started only after the one before has ended; then the due run counts as
    // done and nothing more starts that day.
    void attemptsOfAFailingJob()
    {
        QFETCH(int, type);
        JobFixture f;
        ExchangeStand s(f);
        const QString kind = type == 0 ? u"загрузки"_s : u"выгрузки"_s;
        const QString column = type == 0 ? u"LastDoRead"_s : u"LastDoWrite"_s;
        if (type == 0) {
            s.run(u"unload"_s, s.centralId); // the archive that every attempt fetches again
            QVERIFY(!f.column(s.centralId, u"LastDoWrite"_s).isNull());
        }
        s.a01.setKnob(u"FailCode"_s, u"1"_s, type == 0 ? u"Load"_s : u"Unload"_s);
        const qint32 entry = addEntry(s.a01Id, type, 3);

        auto form = start();
        QTRY_VERIFY_WITH_TIMEOUT(f.column(s.a01Id, column).isValid(), kLong);
        QCOMPARE(f.tryUsed(entry), 0);
        const QDateTime done = f.column(s.a01Id, column);
        // A few more ticks change nothing.
        QTest::qWait(20 * kTick);
        QVERIFY(stop(*form));
        QCOMPARE(jobLines(*form, kind), alternating(3));
        QCOMPARE(f.column(s.a01Id, column), done);
        QCOMPARE(f.tryUsed(entry), 0);
    }

    // Without a limit a failing job is tried again at every tick once the one before has ended.
    void noLimitRetriesAtEveryTick()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.a01.setKnob(u"FailCode"_s, u"1"_s, u"Unload"_s);
        const qint32 entry = addEntry(s.a01Id, 1, 0);

        auto form = start();
        QTRY_VERIFY_WITH_TIMEOUT(jobLines(*form, u"выгрузки"_s).count(u"out"_s) >= 4, kLong);
        QVERIFY(stop(*form));
        const int jobs = int(jobLines(*form, u"выгрузки"_s).count(u"in"_s));
        QCOMPARE(jobLines(*form, u"выгрузки"_s), alternating(jobs));
        QCOMPARE(f.tryUsed(entry), jobs);
        QVERIFY(!f.column(s.a01Id, u"LastDoWrite"_s).isValid());
    }

    // Ticks that come while the job runs start nothing more: one job, counted once.
    void aRunningJobIsNotStartedTwice()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.a01.setKnob(u"SleepBefore"_s, u"1.5"_s, u"Unload"_s); // about 30 ticks
        const qint32 entry = addEntry(s.a01Id, 1, 0);

        auto form = start();
        QTRY_VERIFY_WITH_TIMEOUT(jobLines(*form, u"выгрузки"_s) == QStringList { u"in"_s }, kLong);
        QTRY_COMPARE_WITH_TIMEOUT(f.tryUsed(entry), 1, kLong);
        QTest::qWait(10 * kTick);
        QCOMPARE(jobLines(*form, u"выгрузки"_s), QStringList { u"in"_s });
        QCOMPARE(f.tryUsed(entry), 1);
        QTRY_VERIFY_WITH_TIMEOUT(f.column(s.a01Id, u"LastDoWrite"_s).isValid(), kLong);
        QTest::qWait(10 * kTick);
        QVERIFY(stop(*form));
        QCOMPARE(jobLines(*form, u"выгрузки"_s), alternating(1));
        QCOMPARE(f.tryUsed(entry), 0);
        QVERIFY(QFile::exists(s.exchangeFile(u"A011.zip"_s)));
    }

    // The attempts of a due run and its end survive a restart: the new window goes on where the old
    // one stopped, and once done a later start leaves the entry alone.
    void aRestartLosesNothing()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.a01.setKnob(u"FailCode"_s, u"1"_s, u"Unload"_s);
        const qint32 entry = addEntry(s.a01Id, 1, 3, 2); // two attempts made before the restart

        auto form = start();
        QTRY_VERIFY_WITH_TIMEOUT(f.column(s.a01Id, u"LastDoWrite"_s).isValid(), kLong);
        QVERIFY(stop(*form));
        QCOMPARE(jobLines(*form, u"выгрузки"_s), alternating(1));
        const QDateTime done = f.column(s.a01Id, u"LastDoWrite"_s);
        form.reset();

        form = start();
        QVERIFY(form->AutoTimer->isActive());
        QTest::qWait(20 * kTick);
        QVERIFY(stop(*form));
        QCOMPARE(jobLines(*form, u"выгрузки"_s), QStringList());
        QCOMPARE(f.column(s.a01Id, u"LastDoWrite"_s), done);
        QCOMPARE(f.tryUsed(entry), 0);
    }
};

QTEST_MAIN(TestScheduledJobs)
#include "TestScheduledJobs.moc"
