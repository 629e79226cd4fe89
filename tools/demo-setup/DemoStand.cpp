#include "tools/demo-setup/DemoStand.h"

#include "jobs/ScheduleDecision.h"
#include "platform/Failure.h"
#include "store/AppSettings.h"
#include "store/BaseRecord.h"
#include "store/BaseSave.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"
#include "store/SettingsFile.h"

#include <QDir>
#include <QFile>

namespace {

void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        throw Failure(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        throw Failure(QStringLiteral("Не удалось создать папку %1.").arg(path));
}

// Every `minutes` minutes, the first run `offsetSeconds` after now: a schedule entry of that kind
// and the base's last-done time that makes it so.
struct Entry
{
    int type;
    int offsetSeconds;
};

} // namespace

DemoStand::DemoStand(QString folder, QString oneCProgram, int minutes)
    : m_folder(QDir::cleanPath(std::move(folder)))
    , m_oneCProgram(std::move(oneCProgram))
    , m_minutes(minutes)
{
    const QString bases = m_folder + QStringLiteral("/bases/");
    m_central = { QStringLiteral("Центральный офис"), QStringLiteral("ЦБ"), bases + QStringLiteral("central"),
        { QStringLiteral("Прайс-лист на декабрь"), QStringLiteral("Новый товар: чайник электрический"),
            QStringLiteral("Скидка 5% постоянным покупателям") } };
    m_branches = {
        { QStringLiteral("Филиал Тула"), QStringLiteral("ТУЛ"), bases + QStringLiteral("tula"),
            { QStringLiteral("Заказ №101 от ООО «Самовар»"), QStringLiteral("Продано 12 чайников") } },
        { QStringLiteral("Филиал Рязань"), QStringLiteral("РЯЗ"), bases + QStringLiteral("ryazan"),
            { QStringLiteral("Заказ №201 от ИП Петров"), QStringLiteral("Возврат: утюг, 1 шт.") } },
    };
}

QList<qint32> DemoStand::create(const QDateTime& now) const
{
    makeFolder(programFolder());
    makeFolder(exchangeFolder());
    layOut(m_central, true);
    for (const Base& branch : m_branches)
        layOut(branch, false);
    const QList<qint32> ids = registerBases(now);
    writeSettings();
    return ids;
}

void DemoStand::layOut(const Base& base, bool central) const
{
    makeFolder(base.folder + QStringLiteral("/CP"));
    makeFolder(base.folder + QStringLiteral("/PC"));
    writeText(base.folder + QStringLiteral("/1Cv7.DD"), QString());
    QString settings = QStringLiteral("[Base]\nCode=") + base.code + QStringLiteral("\nCentral=")
        + (central ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char('\n');
    if (central) {
        QStringList codes;
        for (const Base& branch : m_branches)
            codes.append(branch.code);
        settings += QStringLiteral("Peripherals=") + codes.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    writeText(base.folder + QStringLiteral("/onec-sim.ini"), settings);
    QString records;
    for (qsizetype i = 0; i < base.records.size(); ++i)
        records += base.code + QLatin1Char('-') + QString::number(i + 1) + QLatin1Char('\t') + base.code
            + QLatin1Char('\t') + base.records.at(i) + QLatin1Char('\n');
    writeText(base.folder + QStringLiteral("/onec-sim-records.txt"), records);
}

QList<qint32> DemoStand::registerBases(const QDateTime& now) const
{
    const QString path = programFolder() + QStringLiteral("/bases.mdb");
    if (!SettingsDatabase::open(path))
        throw Failure(QStringLiteral("Не удалось создать базу настроек %1.").arg(path));

    QList<qint32> ids;
    const auto add = [&](BaseRecord base, std::initializer_list<Entry> entries) {
        base.oneSLogin = QStringLiteral("Администратор");
        base.sendMailFTP = 3;
        base.recMailFTP = 3;
        base.autoExchange = 1;
        QList<ScheduleRowValues> rows;
        for (const Entry& entry : entries) {
            ScheduleRowValues row;
            row.day = 8;
            row.type = entry.type;
            row.interval = m_minutes;
            rows.append(row);
        }
        const qint32 id = BaseSave::insert(base.toParameters(), rows);
        ids.append(id);
        // Due once now has passed last + the interval: the first run comes offsetSeconds from now.
        for (const Entry& entry : entries) {
            const QString column = ScheduleDecision::lastDoneColumn(entry.type);
            Database::run(QStringLiteral("UPDATE `bases` SET `%1`=:last WHERE `ID`=:id").arg(column),
                { { QStringLiteral("last"),
                      DbValue::dateTime(now.addSecs(entry.offsetSeconds - 60LL * m_minutes - 1)) },
                    { QStringLiteral("id"), id } });
        }
    };

    BaseRecord central = BaseRecord::newBase();
    central.name = m_central.name;
    central.oneSPath = m_central.folder;
    QStringList codes;
    for (const Base& branch : m_branches)
        codes.append(branch.code);
    central.baseCode = codes.join(QLatin1Char(','));
    central.sendLocalFilename = exchangeFolder() + QLatin1Char('/');
    central.recLocalFilename = exchangeFolder() + QLatin1Char('/');
    add(central, { { 2, 40 } });

    for (const Base& branch : m_branches) {
        BaseRecord base = BaseRecord::newBase();
        base.name = branch.name;
        base.oneSPath = branch.folder;
        base.sendFile = branch.folder + QStringLiteral("/PC/") + branch.code + QStringLiteral("1.zip");
        base.sendLocalFilename = exchangeFolder() + QLatin1Char('/') + branch.code + QStringLiteral("1.zip");
        base.recLocalFilename = exchangeFolder() + QLatin1Char('/') + branch.code + QStringLiteral("0.zip");
        base.recDir = branch.folder + QStringLiteral("/CP/");
        add(base, { { 2, 20 } });
    }
    Database::closeConnection();
    return ids;
}

void DemoStand::writeSettings() const
{
    AppSettings settings;
    settings.main.pathTo1C = m_oneCProgram;
    settings.main.saveLog = true;
    // The demo has no sound file of its own.
    settings.main.soundAlert = false;
    settings.mainForm = { 900, 700, false, 0 };
    SettingsFile(programFolder() + QStringLiteral("/Meridex.ini")).write(settings);
}
