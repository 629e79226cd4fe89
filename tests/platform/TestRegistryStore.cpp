/*
 * Checks a store of keys and named text values that ignores letter case, as the Windows registry
 * does. Each test works in its own temporary program folder, and several RegistryStore objects on
 * that folder must see one another's writes, also when they write from different threads.
 */
#include "platform/RegistryStore.h"
#include "tests/support/TempProgramFolder.h"

#include <QTest>
#include <QThread>

namespace {
const QString kTitles = QStringLiteral("Software\\1C\\1Cv7\\7.7\\Titles");
}

class TestRegistryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesAreComparedWithoutRegardToCase()
    {
        TempProgramFolder folder;
        RegistryStore store;
        QVERIFY(!store.keyExists(kTitles));
        // A missing key gives an empty optional, not an error; the dereferences below are valid
        // only because the value was set first.
        QVERIFY(!store.value(kTitles, QStringLiteral("C:\\Bases\\Trade\\")).has_value());
        store.setValue(kTitles, QStringLiteral("C:\\Bases\\Trade\\"), QStringLiteral("C:_Bases_Trade"));
        // Besides the letter case, a trailing backslash is ignored.
        QVERIFY(store.keyExists(QStringLiteral("software\\1c\\1CV7\\7.7\\TITLES\\")));
        QCOMPARE(*store.value(kTitles.toUpper(), QStringLiteral("c:\\bases\\trade\\")),
            QStringLiteral("C:_Bases_Trade"));

        store.setValue(kTitles, QStringLiteral("c:\\BASES\\trade\\"), QStringLiteral("Торговля"));
        // Writing under another spelling replaces the text but keeps the name as first written, so
        // there is still one entry.
        QCOMPARE(store.valueNames(kTitles), QStringList { QStringLiteral("C:\\Bases\\Trade\\") });
        // A second object reads the value back, so it does not live only in the memory of the
        // first.
        QCOMPARE(*RegistryStore().value(kTitles, QStringLiteral("C:\\Bases\\Trade\\")),
            QStringLiteral("Торговля"));
    }

    void orderAndRemoval()
    {
        TempProgramFolder folder;
        RegistryStore store;
        // Deliberately not alphabetical: names must come back in the order they were added.
        for (const char* name : { "b", "a", "c" })
            store.setValue(kTitles, QString::fromLatin1(name), QStringLiteral("x"));
        QCOMPARE(store.valueNames(kTitles),
            (QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") }));
        store.removeValue(kTitles, QStringLiteral("A"));
        QCOMPARE(store.valueNames(kTitles), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
        store.createKey(QStringLiteral("Software\\1C\\1Cv7\\7.7\\T\\Config\\Windows"));
        // Forward slashes separate the parts of a key as well as backslashes do.
        QVERIFY(store.keyExists(QStringLiteral("software/1c/1cv7/7.7/t/config/windows")));
    }

    void writersOnSeveralThreadsLoseNothing()
    {
        TempProgramFolder folder;
        QList<QThread*> threads;
        // Eight threads write 20 names each, "0-0" to "7-19", 160 in all and none twice. Each has
        // its own store, so a read, change and write without mutual exclusion would lose names.
        for (int t = 0; t < 8; ++t) {
            threads.append(QThread::create([t] {
                RegistryStore store;
                for (int i = 0; i < 20; ++i)
                    store.setValue(kTitles, QStringLiteral("%1-%2").arg(t).arg(i), QString::number(i));
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            // A QThread must not be destroyed while it runs.
            thread->wait();
            delete thread;
        }
        QCOMPARE(RegistryStore().valueNames(kTitles).size(), 160);
    }
};

QTEST_GUILESS_MAIN(TestRegistryStore)
#include "TestRegistryStore.moc"
