/*
 * Checks how system error numbers and wordings become Russian text. One function takes a number,
 * one reads errno, and one replaces known wordings inside a longer text; what the table does not
 * cover passes through unchanged. The system's own wording is asked from strerror at run time, so
 * the rows follow the C library of the machine.
 */
#include "platform/SystemErrorText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// strerror answers in the encoding of the locale, hence the local 8-bit conversion.
QString systemText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace

class TestSystemErrorText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usualValuesAreRussian_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("ENOENT") << ENOENT << u"нет такого файла или папки"_s;
        QTest::newRow("EACCES") << EACCES << u"отказано в доступе"_s;
        QTest::newRow("ENOSPC") << ENOSPC << u"на устройстве не осталось места"_s;
        QTest::newRow("ENOTDIR") << ENOTDIR << u"это не папка"_s;
        QTest::newRow("EROFS") << EROFS << u"файловая система доступна только для чтения"_s;
        QTest::newRow("ECONNREFUSED") << ECONNREFUSED << u"в соединении отказано"_s;
    }

    void usualValuesAreRussian()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(SystemErrorText::of(number), text);
        // Set directly before the call, because library calls in between could overwrite errno.
        errno = number;
        QCOMPARE(SystemErrorText::last(), text);
    }

    void otherValuesKeepTheSystemText()
    {
        QCOMPARE(SystemErrorText::of(EDOM), systemText(EDOM));
        // Not a number the system knows, so even its text for unknown errors is kept.
        QCOMPARE(SystemErrorText::of(123456), systemText(123456));
    }

    void systemWordingsInsideATextAreReplaced_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a reason after a colon") << u"Не удается создать файл \"/a/b.zip\": "_s
                + systemText(ENOENT) << u"Не удается создать файл \"/a/b.zip\": нет такого файла или папки"_s;
        // With glibc the ENFILE wording is the EMFILE wording plus "in system". Replacing the
        // shorter one first would leave a Russian text with an English tail.
        QTest::newRow("the longer wording first")
            << systemText(ENFILE) + u"; "_s + systemText(EMFILE)
            << u"слишком много открытых файлов в системе; слишком много открытых файлов"_s;
        QTest::newRow("a value outside the table stays") << systemText(EDOM) << systemText(EDOM);
        QTest::newRow("a text of ours stays")
            << u"Ошибка! Письмо не доставленно."_s << u"Ошибка! Письмо не доставленно."_s;
    }

    void systemWordingsInsideATextAreReplaced()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(SystemErrorText::translated(text), expected);
    }

    // What Qt itself says about a file that cannot be made becomes Russian.
    void qtFileErrorsBecomeRussian()
    {
        QTemporaryDir dir;
        // The parent folder does not exist, so opening fails with ENOENT whatever rights the user
        // has.
        QFile file(dir.filePath(u"нет/файла.zip"_s));
        QVERIFY(!file.open(QIODevice::WriteOnly));
        QCOMPARE(SystemErrorText::translated(file.errorString()), u"нет такого файла или папки"_s);
    }
};

QTEST_GUILESS_MAIN(TestSystemErrorText)
#include "TestSystemErrorText.moc"
