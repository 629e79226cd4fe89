/*
 * Runs the program with its help and version switches and checks the exit code and the text
 * printed. The help is asked for twice per spelling, first with no instance and then beside a
 * running one, in the same program folder. The running instance's request trace then shows whether
 * the help start disturbed it.
 */
#include "tests/app/MeridexProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <memory>

class TestHelpCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList { QStringLiteral("--help") };
        QTest::newRow("-h") << QStringList { QStringLiteral("-h") };
        QTest::newRow("/?") << QStringList { QStringLiteral("/?") };
        QTest::newRow("/HELP") << QStringList { QStringLiteral("/HELP") };
        QTest::newRow("\\help") << QStringList { QStringLiteral("\\help") };
        // Help wins over a valid request: the /READ 3 beside it must not be handed to the running
        // instance.
        QTest::newRow("with a request")
            << QStringList { QStringLiteral("/READ"), QStringLiteral("3"), QStringLiteral("/?") };
    }

    // The usage names every switch and the exit codes of the monitoring commands, and the start that asks
    // for it neither becomes the instance nor reaches the running one.
    void usage()
    {
        QFETCH(QStringList, arguments);
        TempProgramFolder folder;
        // The round without an instance comes first, while the folder is untouched, so that
        // finding it empty afterwards proves the help start wrote nothing there.
        for (const bool running : { false, true }) {
            std::unique_ptr<MeridexProcess> instance;
            if (running) {
                instance = std::make_unique<MeridexProcess>();
                QVERIFY(!instance->waitForLine(QStringLiteral("ready")).isEmpty());
            }
            const MeridexProcess::Result result = MeridexProcess::run(arguments);
            QCOMPARE(result.exitCode, 0);
            if (!running)
                QVERIFY(QDir(folder.path()).isEmpty());
            QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
            QVERIFY2(result.out.startsWith(QStringLiteral("Использование: meridex")), qPrintable(result.out));
            const QStringList lines = result.out.split(u'\n');
            // The space or " <" after a name keeps longer switches apart: "/READ <" does not match
            // the line of /READ_WRITE. A count of 1 means that the switch has exactly one line of
            // its own, indented by two spaces.
            for (const char* word : { "/HIDE", "/READ <", "/WRITE <", "/READ_WRITE <", "/ALL_READ ",
                     "/ALL_WRITE ", "/ALL_READ_WRITE ", "/INSTALL ", "/UNINSTALL ", "/SILENT ", "/STATUS ",
                     "/CHECK <", "--help", "--version" }) {
                QVERIFY2(
                    lines.filter(QRegularExpression(QStringLiteral("^  ")
                                     + QRegularExpression::escape(QString::fromLatin1(word))))
                            .size()
                        == 1,
                    word);
            }
            QVERIFY(result.out.contains(QStringLiteral("Коды завершения /STATUS: 0")));
            QVERIFY(result.out.contains(QStringLiteral("Коды завершения /CHECK: 0 OK")));
            QVERIFY(result.out.contains(QStringLiteral("3 UNKNOWN")));
            QVERIFY2(result.out.contains(QStringLiteral("Папка программы (bases.mdb, Meridex.ini, Logs): ")
                         + folder.path() + u'\n'),
                qPrintable(result.out));
            if (instance) {
                // terminate() reads the remaining output once the process has ended, so
                // pendingLines() afterwards holds what was printed since "ready". Asked in the
                // other order, a late request line could be missed.
                QCOMPARE(instance->terminate(), 0);
                QCOMPARE(instance->pendingLines().filter(QStringLiteral("request")), QStringList());
            }
        }
    }

    void version()
    {
        TempProgramFolder folder;
        const MeridexProcess::Result result = MeridexProcess::run({ QStringLiteral("--version") });
        QCOMPARE(result.exitCode, 0);
        // The version macro is a string literal joined in at compile time. The whole output is
        // compared, final newline included, so an extra line would fail.
        QCOMPARE(result.out, QStringLiteral("meridex " MERIDEX_VERSION "\n"));
        QVERIFY(result.err.isEmpty());
    }
};

// A QCoreApplication is enough here, since the program under test runs as a separate process.
QTEST_GUILESS_MAIN(TestHelpCommand)
#include "TestHelpCommand.moc"
