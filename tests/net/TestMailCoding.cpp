/*
 * Checks the byte-level mail code without a server: base64 and dot-stuffing streams, header
 * decoding, file name cleaning and the choice of attachments. The streaming tests draw data from a
 * generator with a fixed seed, cut it at random places, feed the pieces to one object and compare
 * the result with a reference built in one go. The coded output is then cut anew and fed to the
 * opposite object, which has to give the data back. Table-driven tests come in pairs: a slot
 * ending in _data fills the rows, and the slot of the same name reads them with QFETCH.
 */
#include "platform/Base64Stream.h"
#include "platform/DotStuffing.h"
#include "platform/EncodedWords.h"
#include "platform/MailLetter.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Text with many lines that begin with dots, lone dots and bare line ends.
QByteArray dottyText(QRandomGenerator& random, int lines)
{
    // Two pieces are joined per line, so more shapes arise than are listed: "." with "" is a lone
    // dot, "\n" with "." puts a dot right after a bare LF, and "." with "\r" gives a dot before
    // two CRs.
    static const QByteArray pieces[] = { ".", "..", "...x", ".\r", "a.b", "", " .", "\r", "\n", "text" };
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += pieces[random.bounded(int(std::size(pieces)))];
        text += pieces[random.bounded(int(std::size(pieces)))];
        text += "\r\n";
    }
    return text;
}

// Cuts data into pieces of random sizes, some of them empty or of one byte.
QList<QByteArray> randomPieces(QRandomGenerator& random, const QByteArray& data)
{
    QList<QByteArray> pieces;
    qsizetype pos = 0;
    while (pos < data.size()) {
        // About a quarter of the sizes come from 0 to 2 and the others from 0 to 199, capped by
        // what is left. A zero adds an empty piece and leaves pos in place, so the loop just draws
        // again. Empty data gives no pieces at all.
        const qsizetype size = qMin<qsizetype>(
            data.size() - pos, random.bounded(4) == 0 ? random.bounded(3) : random.bounded(200));
        pieces.append(data.mid(pos, size));
        pos += size;
    }
    return pieces;
}

// A plain reference for the Stuffer, without its closing dot line. Splitting at LF alone makes a
// dot after a bare LF count as the start of a line, so the Stuffer has to do likewise.
QByteArray stuffLineByLine(const QByteArray& text)
{
    QByteArray out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith('.'))
            out += '.';
        out += line + '\n';
    }
    // split returns one more piece than there are LFs, so the loop adds one LF too many: "a\r\n"
    // splits into "a\r" and "", which become "a\r\n\n" before the chop.
    out.chop(1);
    return out;
}

} // namespace

class TestMailCoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void base64InPiecesMatchesTheWholeEncoding()
    {
        QRandomGenerator random(17);
        // 57 bytes fill exactly one line of 76 characters, so 56, 57 and 58 try both sides of the
        // line break. 114 gives two full lines, and 0 must give no output, not even a line end.
        for (const qsizetype size : { 0, 1, 2, 3, 56, 57, 58, 114, 1000, 250000 }) {
            const QByteArray data = randomBytes(random, size);
            Base64Stream::Encoder encoder;
            QByteArray encoded;
            for (const QByteArray& piece : randomPieces(random, data))
                encoder.feed(piece.constData(), piece.size(), encoded);
            encoder.finish(encoded);
            QByteArray expected;
            const QByteArray whole = data.toBase64();
            for (qsizetype at = 0; at < whole.size(); at += 76)
                expected += whole.mid(at, 76) + "\r\n";
            QCOMPARE(encoded, expected);

            Base64Stream::Decoder decoder;
            QByteArray decoded;
            for (const QByteArray& piece : randomPieces(random, encoded))
                decoder.feed(piece.constData(), piece.size(), decoded);
            decoder.finish(decoded);
            QCOMPARE(decoded, data);
        }
    }

    void base64DecodingToleratesWhatMailersWrite_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("LF lines") << QByteArray("aGVs\nbG8=\n") << QByteArray("hello");
        QTest::newRow("spaces and tabs") << QByteArray(" aG Vs\tbG8 =") << QByteArray("hello");
        QTest::newRow("no padding") << QByteArray("aGVsbG8") << QByteArray("hello");
        // The trailer holds letters that are valid base64 characters, so skipping foreign
        // characters is not enough: decoding has to end at the padding.
        QTest::newRow("text after the padding") << QByteArray("aGk=\r\n-- trailer\r\n") << QByteArray("hi");
        QTest::newRow("garbage characters") << QByteArray("aG*Vs!bG8=") << QByteArray("hello");
    }

    void base64DecodingToleratesWhatMailersWrite()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, bytes);
        Base64Stream::Decoder decoder;
        QByteArray decoded;
        decoder.feed(encoded.constData(), encoded.size(), decoded);
        decoder.finish(decoded);
        QCOMPARE(decoded, bytes);
    }

    void dotStuffingSurvivesAnySplit()
    {
        QRandomGenerator random(5);
        for (int round = 0; round < 200; ++round) {
            const QByteArray text = dottyText(random, 1 + random.bounded(40));
            DotStuffing::Stuffer stuffer;
            QByteArray wire;
            for (const QByteArray& piece : randomPieces(random, text))
                stuffer.feed(piece.constData(), piece.size(), wire);
            stuffer.finish(wire);
            QCOMPARE(wire, stuffLineByLine(text) + ".\r\n");

            wire += "+OK next answer\r\n"; // must stay unread
            DotStuffing::Unstuffer unstuffer;
            QByteArray back;
            bool done = false;
            // feed stands left of ||, so it is still called for the pieces after the end was seen,
            // and none of their bytes may reach back.
            for (const QByteArray& piece : randomPieces(random, wire))
                done = unstuffer.feed(piece.constData(), piece.size(), back) || done;
            QVERIFY(done);
            QCOMPARE(back, text);
        }
    }

    void unstuffingWaitsForTheLoneDot()
    {
        DotStuffing::Unstuffer unstuffer;
        QByteArray out;
        // The dot at the end may be a stuffed one or the closing line, so it has to be held back
        // until the CR and LF, here each in a call of its own, settle it.
        QVERIFY(!unstuffer.feed("line\r\n.", 7, out));
        QVERIFY(!unstuffer.feed("\r", 1, out));
        QVERIFY(unstuffer.feed("\n", 1, out));
        QCOMPARE(out, QByteArray("line\r\n"));
    }

    void encodedWords_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        // Space between neighbouring words is dropped, so the blank in the result has to come from
        // inside an encoded word.
        QTest::newRow("padded words in a row")
            << QByteArray(" =?UTF-8?B?0J/QsNC60LXRgiA=?=\r\n =?UTF-8?B?0L7QsdC80LXQvdCw?=")
            << QStringLiteral("Пакет обмена");
        // The first word carries four base64 characters, which are three bytes, while these
        // letters take two bytes each in UTF-8. The bytes of both words have to be joined before
        // the charset is applied.
        QTest::newRow("character split between words")
            << QByteArray("=?utf-8?b?0J/Q?= =?utf-8?b?sNC60LXRgg==?=") << QStringLiteral("Пакет");
        QTest::newRow("koi8-r") << QByteArray("=?koi8-r?b?8MHLxdQ=?=") << QStringLiteral("Пакет");
        QTest::newRow("windows-1251 quoted-printable")
            << QByteArray("=?windows-1251?Q?=CF=E0=EA=E5=F2_A01?=") << QStringLiteral("Пакет A01");
        // Words of different charsets cannot be joined as bytes, so each is decoded by itself. "_"
        // stands for a space in the Q form.
        QTest::newRow("charsets side by side")
            << QByteArray("=?koi8-r?b?8MHLxdQ=?= =?windows-1251?Q?_=EE=E1=EC=E5=ED=E0?=")
            << QStringLiteral("Пакет обмена");
        QTest::newRow("plain text around words")
            << QByteArray("A01| =?utf-8?b?0J/QsNC60LXRgg==?= .zip") << QStringLiteral("A01| Пакет .zip");
        QTest::newRow("language tag")
            << QByteArray("=?utf-8*ru?b?0J/QsNC60LXRgg==?=") << QStringLiteral("Пакет");
        // These bytes are not valid UTF-8, which is what tells them apart from the next row.
        QTest::newRow("bare windows-1251") << QByteArray("\xcf\xe0\xea\xe5\xf2") << QStringLiteral("Пакет");
        QTest::newRow("bare utf-8") << QByteArray("Пакет") << QStringLiteral("Пакет");
        QTest::newRow("not a word") << QByteArray("=?broken") << QStringLiteral("=?broken");
    }

    void encodedWords()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        QCOMPARE(EncodedWords::decode(raw), text);
    }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << QStringLiteral("A011.zip") << QStringLiteral("A011.zip");
        QTest::newRow("unix path") << QStringLiteral("/etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("climbing") << QStringLiteral("../../x.zip") << QStringLiteral("x.zip");
        QTest::newRow("windows path") << QStringLiteral("C:\\Temp\\A01.zip") << QStringLiteral("A01.zip");
        QTest::newRow("control characters") << QStringLiteral("A0\n1\t.zip") << QStringLiteral("A01.zip");
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("dots") << QStringLiteral("x/..") << QString();
        QTest::newRow("ends in a slash") << QStringLiteral("dir/") << QString();
    }

    void safeFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(MailLetter::safeFileName(name), safe);
    }

    void partsThatAreArchives_data()
    {
        QTest::addColumn<QByteArray>("parts");
        QTest::addColumn<QStringList>("names"); ///< of the attachments found; "" for one without a name
        const QByteArray text = "Content-Type: text/plain; charset=utf-8\r\n\r\nПривет\r\n";
        // Ends the headers of its part, so each row puts its own header lines in front of it.
        const QByteArray zip
            = "Content-Transfer-Encoding: base64\r\n\r\nUEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==\r\n";
        QTest::newRow("named attachment") << "Content-Type: application/zip; name=\"A011.zip\"\r\n"
                                             "Content-Disposition: attachment; filename=\"A011.zip\"\r\n"
                + zip << QStringList { QStringLiteral("A011.zip") };
        QTest::newRow("octet-stream without a name")
            << "Content-Type: application/octet-stream\r\n" + zip << QStringList { QString() };
        QTest::newRow("zip inline without a name")
            << "Content-Type: application/zip\r\nContent-Disposition: inline\r\n" + zip
            << QStringList { QString() };
        QTest::newRow("zip inline with a name")
            << "Content-Type: application/x-zip-compressed\r\nContent-Disposition: inline; "
               "filename=A011.zip\r\n"
                + zip
            << QStringList { QStringLiteral("A011.zip") };
        QTest::newRow("text only") << text << QStringList();
        // The body is the same as in the archive rows, so the type alone keeps this part out.
        QTest::newRow("a picture shown inline")
            << "Content-Type: image/png\r\nContent-Disposition: inline\r\n" + zip << QStringList();
        // The inner letter has its own boundary, and its archive has to be found by descending
        // into it.
        QTest::newRow("forwarded letter with an archive")
            << "Content-Type: message/rfc822\r\n\r\nSubject: A011.zip\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=inner\r\n\r\n--inner\r\n"
                + text + "--inner\r\nContent-Type: application/zip; name=A011.zip\r\n" + zip + "--inner--\r\n"
            << QStringList { QStringLiteral("A011.zip") };
        // mid keeps the blank line and drops the Content-Type, which leaves a forwarded letter
        // with no type of its own.
        QTest::newRow("forwarded letter of text")
            << "Content-Type: message/rfc822\r\n\r\nSubject: hello\r\n" + text.mid(text.indexOf("\r\n\r\n"))
            << QStringList();
    }

    // A letter of a text part and the part under test.
    void partsThatAreArchives()
    {
        QFETCH(QByteArray, parts);
        QFETCH(QStringList, names);
        // parts has to end in CRLF so that the closing boundary starts a line. The leading text
        // part must not show up in found.
        const QByteArray letter = "Subject: A011.zip\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: multipart/mixed; boundary=outer\r\n\r\n--outer\r\n"
                                  "Content-Type: text/plain\r\n\r\nsee attached\r\n--outer\r\n"
            + parts + "--outer--\r\n";
        const MailLetter parsed = MailLetter::fromBytes(letter);
        QVERIFY(parsed.hasParts());
        QStringList found;
        for (const MailLetter::Attachment& attachment : parsed.attachments())
            found.append(attachment.fileName);
        QCOMPARE(found, names);
        QVERIFY(!MailLetter::fromBytes("Subject: x\r\n\r\nplain text\r\n").hasParts());
    }
};

QTEST_GUILESS_MAIN(TestMailCoding)
#include "TestMailCoding.moc"
