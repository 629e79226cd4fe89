/*
 * Builds a central base and its peripherals on disk, registers each in the settings database and,
 * through seed(), fills the exchange folder with first archives. The constructor must have run
 * with the database open, as it inserts the records at once. Archive names tie the two sides
 * together: the peripheral's code, then 1 for what it sends to the centre or 0 for what it
 * receives.
 */
#include "tests/support/FolderExchangeStand.h"

#include "store/BaseRecord.h"
#include "store/BaseSave.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QString code(int n)
{
    // Pads to two digits, so 1 gives "A01" and 12 gives "A12".
    return QStringLiteral("A%1").arg(n, 2, 10, QLatin1Char('0'));
}

QStringList codes(int count)
{
    QStringList list;
    for (int n = 1; n <= count; ++n)
        list << code(n);
    return list;
}

// Takes the record by value, so the settings common to all bases are filled in here without
// touching the caller's copy.
qint32 add(BaseRecord base)
{
    ScheduleRowValues always;
    always.interval = 0;
    base.oneSLogin = QStringLiteral("Администратор");
    base.sendMailFTP = 3;
    base.recMailFTP = 3;
    base.autoExchange = 1;
    // An archive may be loaded again before its peer has written a new one.
    base.recCheckOldFile = false;
    return BaseSave::insert(base.toParameters(), { always });
}

// One unload run of the stand-in; its archive goes to `to`.
void unload(const OneCBase& base, const QString& codes, const QString& from, const QString& to)
{
    const QString prm = base.file(QStringLiteral("seed.prm"));
    OneCBase::writeExchangeParameters(prm, base.file(QStringLiteral("seed.log")), false, codes);
    QProcess run;
    run.start(OneCBase::program(), base.batchArguments(prm, QStringLiteral("Администратор")));
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    // QFile::copy does not overwrite, so an archive left from an earlier run has to go first.
    QFile::remove(to);
    QVERIFY2(QFile::copy(from, to), qPrintable(from));
}

} // namespace

FolderExchangeStand::FolderExchangeStand(const QString& programFolder, int count)
    : exchange(programFolder + QStringLiteral("/exchange"))
    , central(OneCBase::central(
          programFolder + QStringLiteral("/bases/central"), QStringLiteral("ЦБ"), codes(count)))
{
    QDir().mkpath(exchange);
    BaseRecord c = BaseRecord::newBase();
    c.name = QStringLiteral("ЦБ");
    c.oneSPath = central.folder();
    c.baseCode = codes(count).join(QLatin1Char(','));
    // The centre is given the folder, with a closing slash, because it exchanges with several
    // peripherals; each peripheral below names its two files in full.
    c.sendLocalFilename = exchange + QLatin1Char('/');
    c.recLocalFilename = exchange + QLatin1Char('/');
    ids << add(c);
    names << c.name;
    for (int n = 1; n <= count; ++n) {
        peripherals << OneCBase::peripheral(programFolder + QStringLiteral("/bases/") + code(n), code(n));
        const OneCBase& peripheral = peripherals.last();
        BaseRecord p = BaseRecord::newBase();
        p.name = QStringLiteral("Филиал ") + code(n);
        p.oneSPath = peripheral.folder();
        p.sendFile = peripheral.outgoingArchive();
        p.sendLocalFilename = exchange + QLatin1Char('/') + code(n) + QStringLiteral("1.zip");
        p.recLocalFilename = exchange + QLatin1Char('/') + code(n) + QStringLiteral("0.zip");
        p.recDir = peripheral.folder() + QStringLiteral("/CP/");
        QDir().mkpath(p.recDir); // a folder the user names must exist
        // ids and names grow together, so the same index means the same base in both: 0 is the
        // centre, n is peripheral n.
        ids << add(p);
        names << p.name;
    }
}

void FolderExchangeStand::seed() const
{
    // The codes are rebuilt from the number of peripherals, and at least one is needed, since
    // first() is called on the list.
    const QStringList all = codes(int(peripherals.size()));
    unload(central, all.join(QLatin1Char(',')), central.outgoingArchive(all.first()),
        exchange + QLatin1Char('/') + all.first() + QStringLiteral("0.zip"));
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QString to = exchange + QLatin1Char('/') + all.at(i) + QStringLiteral("0.zip");
        QFile::remove(to);
        QVERIFY(QFile::copy(central.outgoingArchive(all.at(i)), to));
    }
    for (const OneCBase& peripheral : peripherals)
        unload(peripheral, peripheral.code(), peripheral.outgoingArchive(),
            exchange + QLatin1Char('/') + peripheral.code() + QStringLiteral("1.zip"));
}
