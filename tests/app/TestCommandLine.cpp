/*
 * Checks how command line words become switches, a hidden start and remote requests, all in memory
 * and without starting the program. The word lists leave out the program's own name and go into a
 * CommandLine; RemoteCmd::candidates() turns that into an ordered list of requests, and
 * RemoteCmd::dispatch() offers them to a sender one at a time until one is accepted.
 */
#include "app/CommandLine.h"
#include "app/RemoteCmd.h"

#include <QTest>

using Requests = QList<RemoteRequest>;
// addColumn and QFETCH carry values in meta-typed storage; once the element type is declared, Qt
// covers the QList of it as well.
Q_DECLARE_METATYPE(RemoteRequest)

namespace {

// Splits at blanks and drops empty parts, so a single argument that contains a blank cannot be
// written this way.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void switches_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("present");
        QTest::newRow("slash") << words("/INSTALL") << QStringLiteral("INSTALL") << true;
        QTest::newRow("dash lower") << words("-install") << QStringLiteral("INSTALL") << true;
        // The doubled backslash is one character in the argument, the third lead sign beside slash
        // and dash.
        QTest::newRow("backslash mixed") << words("\\InStAlL") << QStringLiteral("INSTALL") << true;
        QTest::newRow("bare word") << words("INSTALL") << QStringLiteral("INSTALL") << false;
        QTest::newRow("longer word") << words("/INSTALLX") << QStringLiteral("INSTALL") << false;
        QTest::newRow("lead only") << words("/") << QStringLiteral("") << false;
        QTest::newRow("among others")
            << words("12 -silent /uninstall") << QStringLiteral("UNINSTALL") << true;
        // Just one lead sign is allowed for, so a second dash makes it a different word.
        QTest::newRow("double dash") << words("--silent") << QStringLiteral("SILENT") << false;
    }

    void switches()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, word);
        QFETCH(bool, present);
        QCOMPARE(CommandLine(arguments).hasSwitch(word), present);
    }

    void hide_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hidden");
        // The one word here that works without a lead sign, since the autostart entry passes it
        // bare; INSTALL and READ do not.
        QTest::newRow("autostart word") << words("Hide") << true;
        QTest::newRow("switch") << words("/HIDE") << true;
        QTest::newRow("dash lower") << words("-hide") << true;
        QTest::newRow("with a request") << words("/ALL_READ Hide") << true;
        QTest::newRow("none") << words("/READ 5") << false;
        QTest::newRow("part of a word") << words("Hidden") << false;
    }

    void hide()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hidden);
        QCOMPARE(CommandLine(arguments).hide(), hidden);
    }

    void requests_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Requests>("expected");
        const auto r = [](int number, qint32 argument) { return RemoteRequest { number, argument }; };
        QTest::newRow("/READ 12") << words("/READ 12") << Requests { r(0x402, 12) };
        QTest::newRow("-read 12") << words("-read 12") << Requests { r(0x402, 12) };
        // Numbers and switches are gathered separately, so their order on the line does not
        // matter.
        QTest::newRow("12 /READ") << words("12 /READ") << Requests { r(0x402, 12) };
        // One command line yields one kind of request: READ wins over WRITE, and the number goes
        // to the winner.
        QTest::newRow("READ before WRITE") << words("/READ /WRITE 5") << Requests { r(0x402, 5) };
        QTest::newRow("WRITE") << words("\\write 3") << Requests { r(0x403, 3) };
        QTest::newRow("READ_WRITE") << words("/Read_Write 7 8") << Requests { r(0x404, 7), r(0x404, 8) };
        // A request for all bases carries argument 0, and the 4 is dropped.
        QTest::newRow("ALL_READ") << words("/ALL_READ 4") << Requests { r(0x405, 0) };
        QTest::newRow("ALL_WRITE") << words("-all_write") << Requests { r(0x406, 0) };
        QTest::newRow("ALL_READ_WRITE") << words("/ALL_READ_WRITE") << Requests { r(0x407, 0) };
        // An ALL switch beats a switch for single bases even when it comes later, so the 3 is not
        // used.
        QTest::newRow("ALL before one base") << words("/READ 3 /ALL_WRITE") << Requests { r(0x406, 0) };
        QTest::newRow("no switch") << words("12") << Requests {};
        QTest::newRow("READ without number") << words("/READ") << Requests {};
        // Only whole decimal numbers count: a word, a fraction and a hexadecimal form are each
        // passed over.
        QTest::newRow("READ with words only") << words("/READ twelve 1.5 0x10") << Requests {};
        QTest::newRow("negative id") << words("/READ -4") << Requests { r(0x402, -4) };
        // 4294967296 is 2 to the power of 32 and does not fit a qint32. It is skipped rather than
        // cut down to 0, and the 9 after it still counts.
        QTest::newRow("beyond 32 bits") << words("/READ 4294967296 9") << Requests { r(0x402, 9) };
        QTest::newRow("bare word") << words("READ 12") << Requests {};
    }

    void requests()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Requests, expected);
        QCOMPARE(RemoteCmd::candidates(CommandLine(arguments)), expected);
    }

    void dispatchPostsAtMostOne()
    {
        Requests sent;
        // The sender reads this by reference, so changing it later changes the answers of the same
        // sender.
        bool accept = false;
        const auto sender = [&](const RemoteRequest& request) {
            sent.append(request);
            return accept;
        };
        // Nobody takes it: every whole-number argument is tried, and the result says so.
        QVERIFY(!RemoteCmd::dispatch(CommandLine(words("/WRITE 1 x 2")), sender));
        // The x gives no candidate, and after the refusal of 1 the 2 is still offered, in the
        // order of the line.
        QCOMPARE(sent, (Requests { { 0x403, 1 }, { 0x403, 2 } }));
        sent.clear();
        accept = true;
        QVERIFY(RemoteCmd::dispatch(CommandLine(words("/WRITE 1 2")), sender));
        // The first acceptance ends the round, so 2 is never offered.
        QCOMPARE(sent, (Requests { { 0x403, 1 } }));
        sent.clear();
        // With no candidates the result is false although this sender would accept, because it is
        // not called at all.
        QVERIFY(!RemoteCmd::dispatch(CommandLine(words("Hide")), sender));
        QVERIFY(sent.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
