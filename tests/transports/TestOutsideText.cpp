#include "platform/CodePage.h"
#include "platform/ZipArchive.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/transports/TransportStand.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a peer can put into a text: clear the screen, set the terminal's title, ring, back over the
// text.
const QString kHostile = u"\x1b[2J\x1b]0;root\x07\b\v\f\x7f"_s;
const QString kReplaced = u"?[2J?]0;root?????"_s;
// The one-character CSI of the C1 set: Windows-1251 cannot carry it, the settings database can.
const QString kCsi = u"\u009b31m"_s;

bool hasControls(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7f && u <= 0x9f))
            return true;
    }
    return false;
}

} // namespace

// Text from outside reaches the daily history files as the history has it, less its control
// characters, however it came in: the box shows it as it came.
class TestOutsideText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dailyFilesHoldNoControlCharacters_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("hostile");
        QTest::addColumn<QString>("replaced");
        QTest::newRow("a line of InjFileList.txt") << u"InjFileList.txt"_s << kHostile << kReplaced;
        QTest::newRow("the subject of a letter") << u"subject"_s << kHostile + kCsi << kReplaced + u"?31m"_s;
    }

    void dailyFilesHoldNoControlCharacters()
    {
        QFETCH(QString, source);
        QFETCH(QString, hostile);
        QFETCH(QString, replaced);
        JobFixture f;
        ExchangeStand s(f);
        ExchangeHistory history;
        f.setOptions([](MainOptions& o) { o.saveLog = true; });
        f.host->setLineSink([&](const QString& text, bool isError, const QString& category) {
            history.addLine(text, isError, category, true);
        });
        std::unique_ptr<SmtpTlsServer> smtp;
        QTemporaryDir dir;

        if (source == u"InjFileList.txt"_s) {
            // The central base's package, with a list whose line no reader takes.
            s.run(u"unload"_s, s.centralId);
            ZipArchive::addTextTo(s.exchangeFile(u"A010.zip"_s), u"InjFileList.txt"_s,
                CodePage::encode(u"отчет"_s + hostile + u".txt;вчера;7\r\n"_s));
            f.setColumn(s.a01Id, u"InjSend"_s, u"y"_s);
            f.setColumn(s.a01Id, u"InjSendPath"_s, f.file(u"send"_s));
            s.run(u"load"_s, s.a01Id);
        } else {
            SmtpTlsServer::Options options;
            options.maildirRoot = dir.path();
            smtp = std::make_unique<SmtpTlsServer>(options);
            QVERIFY2(smtp->start(), qPrintable(smtp->errorText()));
            const QString port = QString::number(smtp->port());
            updateBase(s.a01Id, [&](BaseRecord& b) {
                b.sendMailFTP = 1;
                b.sendSMTP = u"127.0.0.1"_s;
                b.sendPort = port;
                b.sendEmail = u"central@example.test"_s;
                b.sendHeader = u"A011.zip"_s + hostile;
            });
            s.a01.addRecord(u"заказ"_s);
            s.run(u"unload"_s, s.a01Id);
        }

        // The text did reach the history: the box shows it as it came.
        QStringList box;
        for (const HistoryLines::Row& row : history.lines().rows())
            box.append(row.text);
        const QStringList carrying = box.filter(hostile);
        QVERIFY2(!carrying.isEmpty(), qPrintable(box.join(u'\n')));
        const QDate day = f.clock->now().date();
        for (const QString& category : { QString(), u"Mail"_s }) {
            const QString file = CodePage::decode(readAll(HistoryFiles::path(category, day)));
            if (category.isEmpty() || source != u"InjFileList.txt"_s)
                QVERIFY2(file.contains(replaced), qPrintable(file));
            QVERIFY2(!hasControls(file), qPrintable(file));
        }
    }
};

QTEST_GUILESS_MAIN(TestOutsideText)
#include "TestOutsideText.moc"
