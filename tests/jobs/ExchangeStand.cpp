/*
 * Lays out one central and two peripheral 1C bases on disk, registers them through JobFixture and
 * runs exchange jobs between them. The constructor does all the set-up, so the ids it stores can
 * go straight to run(), which starts a job on the fixture's host and blocks until the host is
 * idle. The free functions below build expected history lines in the form JobFixture::lines()
 * returns, so tests can compare whole strings.
 */
#include "ExchangeStand.h"

#include <QDir>
#include <QFile>
#include <QTest>

ExchangeStand::ExchangeStand(JobFixture& fixture)
    : f(fixture)
    , exchange(fixture.file(QStringLiteral("exchange")))
    , central(OneCBase::central(fixture.file(QStringLiteral("bases/central")), QStringLiteral("ЦБ"),
          { QStringLiteral("A01"), QStringLiteral("A02") }))
    , a01(OneCBase::peripheral(fixture.file(QStringLiteral("bases/a01")), QStringLiteral("A01")))
    , a02(OneCBase::peripheral(fixture.file(QStringLiteral("bases/a02")), QStringLiteral("A02")))
{
    QDir().mkpath(exchange);
    central.addUser(QStringLiteral("Администратор"), oneSPassword());
    f.setOptions([](MainOptions& o) { o.pathTo1C = OneCBase::program(); });

    BaseRecord c = f.folderBase(QStringLiteral("ЦБ"), central.folder());
    c.oneSPsw = oneSPassword();
    // One record serves both peripherals, so its local paths are the exchange folder with a
    // trailing slash, while each peripheral below names single archive files.
    c.baseCode = QStringLiteral("A01,A02");
    c.sendLocalFilename = exchange + QLatin1Char('/');
    c.recLocalFilename = exchange + QLatin1Char('/');
    centralId = f.addBase(c);

    for (OneCBase* peripheral : { &a01, &a02 }) {
        BaseRecord p = f.folderBase(QStringLiteral("Филиал ") + peripheral->code(), peripheral->folder());
        p.sendFile = peripheral->outgoingArchive();
        p.sendLocalFilename = exchangeFile(peripheral->code() + QStringLiteral("1.zip"));
        p.recLocalFilename = exchangeFile(peripheral->code() + QStringLiteral("0.zip"));
        p.recDir = peripheral->folder() + QStringLiteral("/CP/");
        QDir().mkpath(p.recDir); // a folder the user names must exist

        (peripheral == &a01 ? a01Id : a02Id) = f.addBase(p);
    }
}

QStringList ExchangeStand::newParameterFiles()
{
    QDir dir(f.file(QStringLiteral("TempFiles")));
    // QDir::Time sorts newest first, and Reversed turns that into oldest first.
    const QStringList all
        = dir.entryList({ QStringLiteral("*.prm") }, QDir::Files, QDir::Time | QDir::Reversed);
    QStringList fresh;
    for (const QString& name : all) {
        // Files are remembered by name, so one written again under a known name is not reported a
        // second time.
        if (!m_seenPrm.contains(name)) {
            fresh.append(dir.filePath(name));
            m_seenPrm.append(name);
        }
    }
    return fresh;
}

// A kind other than "load" or "unload" runs the combined job, and onlyIfLoaded has no effect on a
// load. A failing QVERIFY here marks the test as failed but returns only from run(), so the caller
// goes on.
void ExchangeStand::run(const QString& kind, qint32 baseId, qint32 entryId, bool onlyIfLoaded)
{
    if (kind == QStringLiteral("load"))
        f.host->startLoad(baseId, entryId);
    else if (kind == QStringLiteral("unload"))
        f.host->startUnload(baseId, onlyIfLoaded, entryId);
    else
        f.host->startLoadUnload(baseId, onlyIfLoaded, entryId);
    QVERIFY(f.runIdle());
}

QString line(const QString& name, const QString& message)
{
    return QLatin1Char('[') + name + QStringLiteral("] - ") + message;
}

// error("A01", "text", "Local") gives "![A01] - text {Local}"; an empty category adds no braces.
QString error(const QString& name, const QString& message, const QString& category)
{
    return QLatin1Char('!') + line(name, message)
        + (category.isEmpty() ? QString() : QStringLiteral(" {") + category + QLatin1Char('}'));
}

QString local(const QString& name, const QString& message, bool isError)
{
    return (isError ? QStringLiteral("!") : QString()) + line(name, message) + QStringLiteral(" {Local}");
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool processMentions(const QString& text)
{
    const QByteArray wanted = text.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : entries) {
        // Entries such as "self" convert to 0, which leaves only the numbered process folders.
        if (pid.toInt() <= 0)
            continue;
        // A process that ended after the listing reads as empty and does not match. Arguments are
        // separated by NUL bytes; turning these into spaces lets the text span several arguments.
        QByteArray cmdline = readAll(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        cmdline.replace('\0', ' ');
        if (cmdline.contains(wanted))
            return true;
    }
    return false;
}
