/*
 * Checks, row by row, that ControlCharacters::replace puts one '?' in place of each control
 * character except tab, CR and LF, and leaves other text alone. Qt Test calls replace() once for
 * each row of replace_data().
 */
#include "platform/ControlCharacters.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestControlCharacters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain Russian") << u"Склад №1 - «опт»"_s << u"Склад №1 - «опт»"_s;
        QTest::newRow("empty") << QString() << QString();
        // Left to the caller: the history flattens them, /STATUS separates its fields with them.
        QTest::newRow("tab, CR, LF") << u"a\tb\rc\nd"_s << u"a\tb\rc\nd"_s;
        QTest::newRow("clear screen") << u"\x1b[2J\x1b[HOK"_s << u"?[2J?[HOK"_s;
        QTest::newRow("title and bell") << u"\x1b]0;root\x07"_s << u"?]0;root?"_s;
        QTest::newRow("BS, VT, FF") << u"ab\b\b\vc\fd"_s << u"ab???c?d"_s;
        // The _s literal takes its length from the array, so the embedded NUL does not end the
        // text early.
        QTest::newRow("NUL and US") << QString(u"a\0b\x1f"_s) << u"a?b?"_s;
        QTest::newRow("DEL") << u"x\x7fy"_s << u"x?y"_s;
        QTest::newRow("C1 CSI") << u"\u009b2J"_s << u"?2J"_s;
        // '~' (U+007E) and U+00A0 lie just outside the replaced range.
        QTest::newRow("C1 bounds") << u"~\u0080\u009f\u00a0"_s << u"~??\u00a0"_s;
        QTest::newRow("outside the BMP") << u"файл 😀.zip"_s << u"файл 😀.zip"_s;
    }

    void replace()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ControlCharacters::replace(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestControlCharacters)
#include "TestControlCharacters.moc"
