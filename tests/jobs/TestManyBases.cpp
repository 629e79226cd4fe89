/*
 * Puts a heavy load on the main window: one unload request for each of 500 bases, sent without
 * waiting for the one before. Afterwards the history box is split up by base, and the lines of
 * each base are compared with those of the first, which shows lines that were mixed, lost or
 * doubled between jobs. The daily file must then match the box, and the run lists must be empty.
 */
#include "ExchangeStand.h"
#include "platform/CodePage.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// Must stay below 1000: the codes and the pattern for the history lines are made for three digits.
constexpr int kBases = 500;

QString code(int n)
{
    // Pads with zeros to three digits, so 7 becomes P007. The fixed length keeps one code from
    // being the beginning of another, as P1 would be of P10.
    return u"P%1"_s.arg(n, 3, 10, QLatin1Char('0'));
}

QString name(int n)
{
    return u"Филиал "_s + code(n);
}

} // namespace

// Every base unloaded at once through the main window, with the daily history file on.
class TestManyBases : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allBasesAtOnce()
    {
        // A slower clock than usual: hundreds of jobs poll their 1C runs at once.
        JobFixture f(20);
        const QString exchange = f.file(u"exchange"_s);
        QVERIFY(QDir().mkpath(exchange));
        QList<qint32> ids;
        for (int n = 1; n <= kBases; ++n) {
            const OneCBase base = OneCBase::peripheral(f.file(u"bases/"_s + code(n)), code(n));
            BaseRecord record = f.folderBase(name(n), base.folder());
            record.sendFile = base.outgoingArchive();
            // Each base gets its own target in the shared folder, for example P007 writes
            // P0071.zip, so no job overwrites another's archive.
            record.sendLocalFilename = exchange + u'/' + code(n) + u"1.zip"_s;
            record.oneSTimeout = 300;
            ids << f.addBase(record);
        }
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(f.folder.root() + u"/units"_s));
        TMainForm form;
        form.Settings->PathTo1CEdit->setText(OneCBase::program());
        form.Settings->SaveLogCB->setChecked(true);
        form.Settings->SoundAlertCB->setChecked(false);
        form.Settings->ShowInTrayCB->setChecked(false);
        MainJobHost& host = form.host();

        for (const qint32 id : ids)
            form.handleRequest(0x403, id);
        QTRY_VERIFY_WITH_TIMEOUT(host.starter().runningJobs() == 0, 240000);

        // Each job's lines are whole and in its own order, the same for every base, and nothing else.
        const QStringList shown = form.History->LogRE->toPlainText().split(u'\n');
        const QRegularExpression form_(u"^\\d\\d:\\d\\d:\\d\\d\\[(Филиал P\\d{3})\\] - (.+)$"_s);
        QHash<QString, QStringList> perBase;
        for (const QString& text : shown) {
            const QRegularExpressionMatch match = form_.match(text);
            // A line broken by another job's text, or one without a base name, does not fit the
            // pattern and is shown in the failure message.
            QVERIFY2(match.hasMatch(), qPrintable(text));
            perBase[match.captured(1)] << match.captured(2);
        }
        QCOMPARE(perBase.size(), kBases);
        const QStringList first = perBase.value(name(1));
        QCOMPARE(first.first(), u"Вход в процесс выгрузки"_s);
        QCOMPARE(first.last(), u"Выход с процесса выгрузки"_s);
        QVERIFY2(!first.join(u'\n').contains(u"Ошибка"_s), qPrintable(first.join(u'\n')));
        for (int n = 1; n <= kBases; ++n) {
            // The codes are made equal before comparing: a path with P007 in it becomes one with
            // P001, and what still differs is a real difference in lines or order.
            QStringList own = perBase.value(name(n));
            // The paths name the base's own folders.
            for (QString& text : own)
                text.replace(code(n), u"P001"_s);
            QCOMPARE(own, first);
            QVERIFY2(QFile::exists(exchange + u'/' + code(n) + u"1.zip"_s), qPrintable(code(n)));
        }

        // The daily file holds exactly what the box shows, line for line.
        QFile daily(HistoryFiles::path(QString(), f.clock->now().date()));
        QVERIFY(daily.open(QIODevice::ReadOnly));
        QStringList saved = CodePage::decode(daily.readAll()).split(u"\r\n"_s);
        // The last line ends with \r\n too, so the split leaves one empty piece at the end. It is
        // taken off before the comparison, and the check also proves that the file does not stop
        // in the middle of a line.
        QCOMPARE(saved.takeLast(), QString());
        QCOMPARE(saved, shown);

        for (const RunList list : { RunList::Rec, RunList::Send, RunList::Auto, RunList::GD })
            QVERIFY(host.lists().ids(list).isEmpty());
        qunsetenv("MERIDEX_UNIT_DIR");
    }
};

QTEST_MAIN(TestManyBases)
#include "TestManyBases.moc"
