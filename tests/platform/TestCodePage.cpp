/*
 * Checks CodePage against Windows-1251 with known pairs of text and bytes in both directions, a
 * sweep over single bytes, and characters the code page lacks.
 */
#include "platform/CodePage.h"

#include <QTest>

class TestCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("CONFIG /D") << QByteArray("CONFIG /D");
        QTest::newRow("cyrillic") << QStringLiteral("Меридекс") << QByteArray::fromHex("cce5f0e8e4e5eaf1");
        // These two letters lie outside the block from 0xC0 to 0xFF that holds the rest of the
        // Russian alphabet.
        QTest::newRow("yo") << QStringLiteral("Ёё") << QByteArray::fromHex("a8b8");
        QTest::newRow("signs") << QStringLiteral("№ €") << QByteArray::fromHex("b92088");
        QTest::newRow("ukrainian") << QStringLiteral("Ґґ") << QByteArray::fromHex("a5b4");
        QTest::newRow("crlf") << QStringLiteral("a\r\nб") << QByteArray("a\r\n\xe1");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(CodePage::encode(text), bytes);
        QCOMPARE(CodePage::decode(bytes), text);
    }

    void everyByteDecodesAndEncodesBack()
    {
        for (int b = 0; b < 256; ++b) {
            if (b == 0x98)
                continue; // unassigned in Windows-1251
            const QByteArray one(1, char(b));
            QCOMPARE(CodePage::encode(CodePage::decode(one)), one);
        }
    }

    void unmappableBecomesQuestionMark()
    {
        // One question mark per character, not per UTF-8 byte, of which there would be six.
        QCOMPARE(CodePage::encode(QStringLiteral("日本")), QByteArray("??"));
    }
};

QTEST_GUILESS_MAIN(TestCodePage)
#include "TestCodePage.moc"
