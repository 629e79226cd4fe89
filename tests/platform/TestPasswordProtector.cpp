/*
 * Checks that passwords survive being stored in protected form and that damaged or foreign stored
 * values are refused. Protecting and opening share a key kept in a file under the program folder,
 * so each test first makes a temporary program folder and keeps it alive until the value has been
 * opened again.
 */
#include "platform/Failure.h"
#include "platform/PasswordProtector.h"
#include "tests/support/TempProgramFolder.h"

#include <QFile>
#include <QTest>

class TestPasswordProtector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("latin") << QStringLiteral("secret");
        QTest::newRow("cyrillic") << QStringLiteral("пароль№1");
        QTest::newRow("long") << QString(500, QLatin1Char('x'));
        // A password that begins like a stored value must still be protected, not taken for one
        // that already is.
        QTest::newRow("looks protected") << QStringLiteral("mxp1:");
    }

    void roundTrip()
    {
        TempProgramFolder folder;
        QFETCH(QString, password);
        const QString stored = PasswordProtector::protect(password);
        QVERIFY(PasswordProtector::isProtected(stored));
        // No stored form may show the first four characters of the password, such as "secr"; the
        // row that begins with the marker itself is exempt, since the marker stands at the front
        // of stored values.
        QVERIFY(!stored.contains(password.mid(0, 4)) || password.startsWith(QLatin1String("mxp1")));
        QCOMPARE(PasswordProtector::unprotect(stored), password);
    }

    void sameInputGivesDifferentStoredForms()
    {
        TempProgramFolder folder;
        const QString a = PasswordProtector::protect(QStringLiteral("secret"));
        const QString b = PasswordProtector::protect(QStringLiteral("secret"));
        // Equal passwords give unequal stored forms, so stored values cannot be compared to find
        // out whether a password changed.
        QVERIFY(a != b);
    }

    void clearValueOfAnEarlierVersionIsTakenAsItStands()
    {
        TempProgramFolder folder;
        QCOMPARE(PasswordProtector::unprotect(QStringLiteral("old-clear")), QStringLiteral("old-clear"));
        // An empty password stays empty instead of becoming a protected value.
        QCOMPARE(PasswordProtector::protect(QString()), QString());
    }

    void keyFileIsOwnerOnly()
    {
        TempProgramFolder folder;
        // Called first so that the key file exists when its permissions are read.
        PasswordProtector::protect(QStringLiteral("x"));
        const QString path = PasswordProtector::keyFilePath();
        QVERIFY(path.startsWith(folder.root()));
        // Qt also reports the rights of the current user, which repeat the owner's here; with
        // those masked out, a single right for the group or others fails the test.
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void damagedValuesAreRefused_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not base64") << QStringLiteral("mxp1:@@@@");
        QTest::newRow("too short") << QStringLiteral("mxp1:AAAA");
        // An empty value marks the row whose text has to be made during the test, when a key is at
        // hand.
        QTest::newRow("flipped") << QString();
    }

    void damagedValuesAreRefused()
    {
        TempProgramFolder folder;
        QFETCH(QString, stored);
        if (stored.isEmpty()) {
            stored = PasswordProtector::protect(QStringLiteral("secret"));
            // A character in the middle: the last ones before the padding may carry only padding bits.
            const int middle = int(stored.size()) / 2;
            // The replacement always differs from what stood there and is still a base64 letter,
            // so decoding alone cannot detect the damage.
            stored[middle] = stored.at(middle) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        }
        QVERIFY_THROWS_EXCEPTION(Failure, PasswordProtector::unprotect(stored));
    }

    void anotherUsersKeyCannotOpenIt()
    {
        QString stored;
        {
            TempProgramFolder first;
            stored = PasswordProtector::protect(QStringLiteral("Tr0ub4dor"));
        }
        TempProgramFolder second;
        try {
            PasswordProtector::unprotect(stored);
            QFAIL("a value of another key was opened");
        } catch (const Failure& failure) {
            // The error may reach the user or a log, so it must not carry the password.
            QVERIFY(!failure.text().contains(QLatin1String("Tr0ub4dor")));
        }
    }
};

QTEST_GUILESS_MAIN(TestPasswordProtector)
#include "TestPasswordProtector.moc"
