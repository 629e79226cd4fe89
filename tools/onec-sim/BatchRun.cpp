/*
 * Carries out one batch job: exec() checks the parameter file, chooses the work, opens the log,
 * checks the base, login and exclusive access, then loads or unloads while holding a lock file. An
 * exchange handles its codes one after another, each with its own archive, and one failing code
 * does not stop the rest. The chosen work and its log codes, set by readParameters(), steer the
 * later messages, knobs and archive names. Knobs from the base settings can delay, replace, fail
 * or crash a run.
 */
#include "tools/onec-sim/BatchRun.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ZipArchive.h"
#include "tools/onec-sim/BaseFolder.h"
#include "tools/onec-sim/ExchangeData.h"
#include "tools/onec-sim/OutputLog.h"
#include "tools/onec-sim/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

namespace {

void say(const QString& text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stderr);
}

void sleepFor(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// Every line must end in CR LF, the last one included, as the Windows programs that write it do.
QString lineEndingProblem(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("файл пуст");
    int line = 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
            return QStringLiteral("строка ") + QString::number(line) + QStringLiteral(": CR без LF");
        if (bytes[i] == '\n') {
            if (i == 0 || bytes[i - 1] != '\r')
                return QStringLiteral("строка ") + QString::number(line) + QStringLiteral(": LF без CR");
            ++line;
        }
    }
    // All pairs are whole by now, so this catches text after the last one, as in "a\r\nb".
    if (!bytes.endsWith("\r\n"))
        return QStringLiteral("последняя строка не завершена CR LF");
    return QString();
}

} // namespace

BatchRun::BatchRun(const SimCommandLine& line)
    : m_line(line)
{ }

int BatchRun::exec()
{
    // The log path is itself a parameter, so problems up to the opening of the log go to standard
    // error only. These returns skip finish(), so Quit=0 does not hold the process open here.
    QFile file(m_line.parameterFile);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("Не удается прочитать файл параметров ") + quoted(m_line.parameterFile)
            + QStringLiteral(": ") + file.errorString());
        return 2;
    }
    const QByteArray bytes = file.readAll();
    const QString problem = lineEndingProblem(bytes);
    if (!problem.isEmpty()) {
        say(QStringLiteral("Файл параметров ") + quoted(m_line.parameterFile)
            + QStringLiteral(" не прочитан: ") + problem);
        return 2;
    }
    const IniText ini = IniText::parse(CodePage::decode(bytes));
    if (!readParameters(ini))
        return 2;

    // The log lives on the stack of exec() and m_log only borrows it: error(), failed() and end()
    // may be called only from here until exec() returns.
    OutputLog log(ini.value(QStringLiteral("General"), QStringLiteral("Output")), m_line.user);
    m_log = &log;

    // This must come before the settings are read from the same folder. No knob is known yet, so
    // the status is a plain 1 and NoLog cannot silence the entry.
    if (!BaseFolder::isBase(m_line.baseFolder)) {
        say(QStringLiteral("Каталог ") + quoted(m_line.baseFolder)
            + QStringLiteral(" не является информационной базой"));
        failed(QStringLiteral("Не найдена информационная база"), m_line.baseFolder);
        return finish(1);
    }
    m_settings = SimSettings::read(m_line.baseFolder);
    // The knobs are looked up by mode, so readParameters() must have set m_work already.
    const QString mode = modeName();
    if (m_settings.knobOn(mode, QStringLiteral("NoLog")))
        log.disable();
    bool exitGiven = false;
    // A numeric ExitCode replaces the status of failures and successes alike: with 3, a refused
    // login and a completed load both give 3. Text that is not a number leaves the run's own
    // status.
    const int exitCode = m_settings.knob(mode, QStringLiteral("ExitCode")).toInt(&exitGiven);
    const auto status = [&](int own) { return exitGiven ? exitCode : own; };

    // This run does nothing but wait: no login check, no lock, no log entry. It also returns past
    // finish(), so it ends even with Quit=0.
    const double instead = m_settings.knobSeconds(mode, QStringLiteral("SleepInstead"));
    if (instead > 0) {
        sleepFor(instead);
        return status(0);
    }
    sleepFor(m_settings.knobSeconds(mode, QStringLiteral("SleepBefore")));

    if (!m_settings.accepts(m_line.user, m_line.password)) {
        say(QStringLiteral("Неверное имя пользователя или пароль"));
        failed(QStringLiteral("Неверное имя пользователя или пароль"), m_line.user);
        return finish(status(1));
    }
    // Other users matter only to a run that asked for exclusive mode with SharedMode=0.
    if (!m_shared && BaseFolder::inUse(m_line.baseFolder)) {
        say(QStringLiteral("Монопольный режим недоступен: ИБ используется"));
        failed(QStringLiteral("Не удается открыть ИБ в монопольном режиме"),
            QStringLiteral("ИБ используется другими пользователями"));
        return finish(status(1));
    }
    // Loads and unloads of one base may be started side by side; they take turns on its data.
    QLockFile lock(QDir(m_line.baseFolder).filePath(QStringLiteral("onec-sim.lock")));
    // The wait is at most 30 seconds. It comes after the login and exclusive mode checks, so those
    // refusals do not have to queue for the lock.
    if (!lock.tryLock(30000)) {
        failed(QStringLiteral("ИБ занята другим процессом"), m_line.baseFolder);
        return finish(status(1));
    }

    switch (m_work) {
    case Work::Load:
        load();
        break;
    case Work::Unload:
        unload();
        break;
    case Work::UnloadData:
        unloadData();
        break;
    }
    // The lock must go before finish(): with Quit=0 that call never returns, and a lock still held
    // would keep later runs out of the base.
    lock.unlock();
    // The work reports its result through the log codes alone. The status here is 0 even after a
    // logged exchange error, unless ExitCode sets another.
    return finish(status(0));
}

bool BatchRun::readParameters(const IniText& ini)
{
    const bool exchange
        = ini.value(QStringLiteral("General"), QStringLiteral("AutoExchange")) == QStringLiteral("1");
    const bool data
        = ini.value(QStringLiteral("General"), QStringLiteral("UnloadData")) == QStringLiteral("1");
    // Equal flags mean that both modes were asked for or neither was; exactly one must be 1.
    if (exchange == data) {
        say(QStringLiteral("Файл параметров не задает режим: нужно AutoExchange=1 или UnloadData=1"));
        return false;
    }
    // Only a literal 0 keeps the process open; a missing key or another value lets it end.
    // SharedMode below is read the same way.
    m_quit = ini.value(QStringLiteral("General"), QStringLiteral("Quit"), QStringLiteral("1"))
        != QStringLiteral("0");
    if (data) {
        m_work = Work::UnloadData;
        // This mode has no separate failure code. The empty fourth entry tells end() to write no
        // closing line after an error.
        m_codes = { QStringLiteral("UpDownDnldBeg"), QStringLiteral("UpDownDnldErr"),
            QStringLiteral("UpDownDnldSuc"), QString() };
        m_shared = ini.value(QStringLiteral("UnloadData"), QStringLiteral("SharedMode"), QStringLiteral("1"))
            != QStringLiteral("0");
        m_unloadFile = ini.value(QStringLiteral("UnloadData"), QStringLiteral("UnloadToFile"));
        m_includeUsers = ini.value(QStringLiteral("UnloadData"), QStringLiteral("IncludeUserDef"))
            == QStringLiteral("1");
        return true;
    }
    const bool reads = ini.contains(QStringLiteral("AutoExchange"), QStringLiteral("ReadFrom"));
    const bool writes = ini.contains(QStringLiteral("AutoExchange"), QStringLiteral("WriteTo"));
    // Presence of the keys alone decides the direction. Their values are judged later by
    // exchangeCodes(), which can log what is wrong with them.
    if (reads == writes) {
        say(QStringLiteral(
            "Файл параметров должен задать ровно одно из ReadFrom= и WriteTo= в [AutoExchange]"));
        return false;
    }
    m_work = reads ? Work::Load : Work::Unload;
    // From here on the shared helpers log through m_codes and need not know the direction.
    m_codes = reads ? Codes { QStringLiteral("DistUplBeg"), QStringLiteral("DistUplErr"),
        QStringLiteral("DistUplSuc"), QStringLiteral("DistUplFail") }
                    : Codes { QStringLiteral("DistDnldBeg"), QStringLiteral("DistDnlErr"),
                          QStringLiteral("DistDnldSuc"), QStringLiteral("DistDnldFail") };
    m_codeList = ini.value(
        QStringLiteral("AutoExchange"), reads ? QStringLiteral("ReadFrom") : QStringLiteral("WriteTo"));
    m_shared = ini.value(QStringLiteral("AutoExchange"), QStringLiteral("SharedMode"), QStringLiteral("1"))
        != QStringLiteral("0");
    return true;
}

QString BatchRun::modeName() const
{
    switch (m_work) {
    case Work::Load:
        return QStringLiteral("Load");
    case Work::Unload:
        return QStringLiteral("Unload");
    case Work::UnloadData:
        return QStringLiteral("UnloadData");
    }
    return QString();
}

int BatchRun::finish(int status)
{
    if (m_quit)
        return status;
    // Left open like a 1C window nobody closes: only a termination ends it.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Logs an error without closing the run. loadOne() and unloadOne() use it because further codes
// may follow; failed() is for errors that end the whole exchange.
void BatchRun::error(const QString& text6, const QString& text7)
{
    m_log->write(QStringLiteral("Ошибка"), m_codes.error, text6, text7);
}

void BatchRun::failed(const QString& text6, const QString& text7)
{
    error(text6, text7);
    end(false);
}

// Writes the closing entry, so an exchange should reach it once per run, either directly or
// through failed().
void BatchRun::end(bool ok)
{
    const bool data = m_work == Work::UnloadData;
    const QString kind = data ? QStringLiteral("Выгрузка данных") : QStringLiteral("Обмен");
    if (ok) {
        m_log->write(kind, m_codes.success,
            data ? QStringLiteral("Выгрузка данных завершена успешно")
                 : QStringLiteral("Обмен данными завершен успешно"),
            data ? m_unloadFile : QString());
        // The knob makes the log contradict itself: the success code is followed by the failure
        // code or, where the mode has none, by an error entry.
        if (m_settings.knobOn(modeName(), QStringLiteral("BothCodes"))) {
            if (m_codes.failure.isEmpty())
                error(
                    QStringLiteral("Ошибка выгрузки данных"), QStringLiteral("задано настройкой BothCodes"));
            else
                m_log->write(kind, m_codes.failure, QStringLiteral("Обмен данными не выполнен"));
        }
    } else if (!m_codes.failure.isEmpty()) {
        m_log->write(kind, m_codes.failure, QStringLiteral("Обмен данными не выполнен"));
    }
}

void BatchRun::maybeCrash() const
{
    if (!m_settings.knobOn(modeName(), QStringLiteral("Crash")))
        return;
    const rlimit none { 0, 0 };
    setrlimit(RLIMIT_CORE, &none); // no core file in the test folders
    // abort() runs no destructors, so the lock file stays on disk. The callers log the begin code
    // first, which leaves a begin entry with no closing one.
    std::abort();
}

// Each empty result has already been logged and closed by failed(), so the callers must return at
// once and not call end() themselves.
QStringList BatchRun::exchangeCodes()
{
    const QString own = m_settings.code();
    if (own.isEmpty()) {
        failed(QStringLiteral("У информационной базы не задан код"), m_line.baseFolder);
        return {};
    }
    const bool central = m_settings.isCentral();
    const QStringList peripherals = m_settings.peripherals();
    QStringList codes;
    if (m_codeList == QStringLiteral("*")) {
        // A package is always named by the peripheral's code, whichever way it travels, so a
        // peripheral exchanges under its own code.
        codes = central ? peripherals : QStringList { own };
        if (codes.isEmpty()) {
            failed(QStringLiteral("Не заданы коды периферийных ИБ"), own);
            return {};
        }
        return codes;
    }
    // Blanks around the codes and empty items are dropped: "B1, ,B2" gives B1 and B2.
    for (const QString& code : m_codeList.split(u',')) {
        if (!code.trimmed().isEmpty())
            codes.append(code.trimmed());
    }
    if (codes.isEmpty()) {
        failed(QStringLiteral("Не заданы коды ИБ для обмена"), m_codeList);
        return {};
    }
    for (const QString& code : codes) {
        // A central base with no peripherals listed accepts any code; a peripheral accepts only
        // its own. One unknown code refuses the whole list before any archive is touched.
        const bool known = central ? (peripherals.isEmpty() || peripherals.contains(code)) : code == own;
        if (!known) {
            // The other paths log the begin code later, so it is written here to give the refused
            // exchange a begin entry before its error.
            m_log->write(QStringLiteral("Обмен"), m_codes.begin, QStringLiteral("Начало обмена"), code);
            failed(QStringLiteral("Неизвестный код ИБ"), code);
            return {};
        }
    }
    return codes;
}

QString BatchRun::archivePath(Work direction, const QString& code) const
{
    // A file name set in the settings takes precedence over the standard layout below.
    const QString named = m_settings.namedFile(
        direction == Work::Load ? QStringLiteral("Load") : QStringLiteral("Unload"), code, m_line.baseFolder);
    if (!named.isEmpty())
        return named;
    // A central base writes CP/<code>0.zip and reads PC/<code>1.zip; a peripheral the other way round.
    const bool towardsPeripheral = m_settings.isCentral() == (direction == Work::Unload);
    // The comparison is true for a central base unloading and for a peripheral loading. With code
    // B both get CP/B0.zip, and the two opposite cases both get PC/B1.zip, so sender and receiver
    // agree on the name.
    const QString name = towardsPeripheral ? QStringLiteral("CP/") + code + QStringLiteral("0.zip")
                                           : QStringLiteral("PC/") + code + QStringLiteral("1.zip");
    return QDir(m_line.baseFolder).filePath(name);
}

QDateTime BatchRun::entryTime() const
{
    // The knob must match this format exactly; otherwise the current clock time stamps the archive
    // entries.
    const QDateTime given = QDateTime::fromString(
        m_settings.knob(modeName(), QStringLiteral("EntryTime")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return given.isValid() ? given : Clock::instance().now();
}

void BatchRun::load()
{
    const QStringList codes = exchangeCodes();
    if (codes.isEmpty())
        return;
    // The forced failure comes before the records are read, so neither the base nor an archive is
    // touched.
    if (m_settings.knobOn(modeName(), QStringLiteral("FailCode"))) {
        m_log->write(
            QStringLiteral("Обмен"), m_codes.begin, QStringLiteral("Начало загрузки данных"), codes.first());
        failed(QStringLiteral("Ошибка чтения данных"), QStringLiteral("задано настройкой FailCode"));
        return;
    }
    // One list serves all codes: loadOne() adds to it, and it is written back once after the loop.
    SimRecords records;
    try {
        records = RecordStore::read(m_line.baseFolder);
    } catch (const Failure& failure) {
        failed(QStringLiteral("Ошибка чтения данных ИБ"), failure.text());
        return;
    }
    bool ok = true;
    bool changed = false;
    for (const QString& code : codes) {
        m_log->write(QStringLiteral("Обмен"), m_codes.begin, QStringLiteral("Начало загрузки данных"), code);
        maybeCrash();
        // loadOne() stands on the left of && so that it runs even when ok is already false;
        // swapped, the first failure would skip the remaining codes.
        ok = loadOne(code, records, changed) && ok;
    }
    // Records from the codes that worked are stored even if another code failed, though the run is
    // then still closed as failed.
    if (changed) {
        try {
            RecordStore::write(m_line.baseFolder, records);
        } catch (const Failure& failure) {
            error(QStringLiteral("Ошибка записи данных ИБ"), failure.text());
            ok = false;
        }
    }
    end(ok);
}

bool BatchRun::loadOne(const QString& code, SimRecords& records, bool& changed)
{
    const QString path = archivePath(Work::Load, code);
    // A missing archive fails this code only.
    if (!QFileInfo(path).isFile()) {
        error(QStringLiteral("Не найден файл загрузки"), path);
        return false;
    }
    // Data and configuration are both read into memory first, so an archive that cannot be read
    // leaves the base and the record list as they were.
    ExchangeData data;
    QByteArray configuration;
    bool hasConfiguration = false;
    try {
        const ZipArchive archive(path, ZipArchive::Mode::Read);
        const int index = archive.indexOf(ExchangeData::entryName());
        if (index < 0) {
            error(QStringLiteral("В файле загрузки нет данных обмена"), path);
            return false;
        }
        data = ExchangeData::decode(archive.read(index));
        const QList<ZipEntryInfo> entries = archive.entries();
        for (int i = 0; i < entries.size(); ++i) {
            // Only a file at the top level of the archive counts as the configuration, in any
            // letter case, and the first match wins.
            if (!entries[i].isFolder() && entries[i].name.toLower().endsWith(QStringLiteral(".md"))
                && !entries[i].name.contains(u'/')) {
                configuration = archive.read(i);
                hasConfiguration = true;
                break;
            }
        }
    } catch (const Failure& failure) {
        error(QStringLiteral("Ошибка чтения файла загрузки"), failure.text());
        return false;
    }
    // A central base reads what peripheral `code` sent it; a peripheral what its central sent it.
    if (data.toCentral != m_settings.isCentral() || data.peripheral != code) {
        error(QStringLiteral("Файл загрузки предназначен для другой ИБ"),
            data.peripheral + (data.toCentral ? QStringLiteral(" -> ЦБ") : QString()));
        return false;
    }
    // The refusal comes before the merge, so a package with a configuration adds no records in
    // shared mode either.
    if (hasConfiguration && m_shared) {
        error(QStringLiteral("Изменение конфигурации требует монопольного режима"), path);
        return false;
    }
    if (hasConfiguration) {
        // QSaveFile replaces the target only on commit(), so a failed write keeps the previous
        // configuration.
        QSaveFile md(QDir(m_line.baseFolder).filePath(QStringLiteral("1Cv7.MD")));
        if (!md.open(QIODevice::WriteOnly) || md.write(configuration) != configuration.size()
            || !md.commit()) {
            error(QStringLiteral("Не удается записать конфигурацию"), md.errorString());
            return false;
        }
        m_log->write(QStringLiteral("Обмен"), QStringLiteral("DistUplMD"),
            QStringLiteral("Конфигурация изменена"), code);
    }
    // Ids decide what is new, and a record already present is never overwritten. With 1 and 2 in
    // the base, a package of 2, 3, 3 adds one record; loading it again adds none.
    QSet<QString> known;
    for (const SimRecord& record : records)
        known.insert(record.id);
    int added = 0;
    for (const SimRecord& record : data.records) {
        if (!known.contains(record.id)) {
            records.append(record);
            known.insert(record.id);
            ++added;
        }
    }
    // The flag is shared by all codes, so an earlier true must survive a package that adds
    // nothing.
    changed = changed || added > 0;
    m_log->write(QStringLiteral("Обмен"), QStringLiteral("DistUplObj"), QStringLiteral("Загружено записей"),
        QString::number(added));
    return true;
}

void BatchRun::unload()
{
    const QStringList codes = exchangeCodes();
    if (codes.isEmpty())
        return;
    if (m_settings.knobOn(modeName(), QStringLiteral("FailCode"))) {
        m_log->write(
            QStringLiteral("Обмен"), m_codes.begin, QStringLiteral("Начало выгрузки данных"), codes.first());
        failed(QStringLiteral("Ошибка записи данных"), QStringLiteral("задано настройкой FailCode"));
        return;
    }
    // The records are read once, so all packages of this run are built from the same state.
    SimRecords records;
    try {
        records = RecordStore::read(m_line.baseFolder);
    } catch (const Failure& failure) {
        failed(QStringLiteral("Ошибка чтения данных ИБ"), failure.text());
        return;
    }
    bool ok = true;
    for (const QString& code : codes) {
        m_log->write(QStringLiteral("Обмен"), m_codes.begin, QStringLiteral("Начало выгрузки данных"), code);
        maybeCrash();
        // As in load(), the call stands first so that each code gets its turn after a failure.
        ok = unloadOne(code, records) && ok;
    }
    end(ok);
}

bool BatchRun::unloadOne(const QString& code, const SimRecords& records)
{
    const QString path = archivePath(Work::Unload, code);
    ExchangeData data;
    data.from = m_settings.code();
    data.peripheral = code;
    data.toCentral = !m_settings.isCentral();
    // A central base passes on everything its peripheral lacks; a peripheral sends what was made in it.
    for (const SimRecord& record : records) {
        // With records made in C, B1 and B2, central base C sends B1 those of C and B2, and never
        // returns B1 its own. B1 sends only those made in B1, not the ones it received.
        if (data.toCentral ? record.origin == data.from : record.origin != code)
            data.records.append(record);
    }
    const QDateTime time = entryTime();
    try {
        // The CP or PC folder may not exist yet. Throwing here sends the error through the same
        // handler as the archive errors.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw Failure(QStringLiteral("не удается создать каталог ") + QFileInfo(path).absolutePath());
        ZipArchive archive(path, ZipArchive::Mode::Create);
        archive.addData(ExchangeData::entryName(), data.encode(), time);
        if (m_settings.knobOn(modeName(), QStringLiteral("WriteMD"))) {
            QFile own(QDir(m_line.baseFolder).filePath(QStringLiteral("1Cv7.MD")));
            // If the base has no readable configuration a fixed text takes its place, so the
            // package still carries the entry that a shared load refuses.
            const QByteArray content
                = own.open(QIODevice::ReadOnly) ? own.readAll() : QByteArray("onec-sim configuration\r\n");
            archive.addData(QStringLiteral("1Cv7.MD"), content, time);
        }
        // The count is logged only after save() has returned, so a failed save leaves just the
        // error.
        archive.save();
    } catch (const Failure& failure) {
        error(QStringLiteral("Ошибка записи файла выгрузки"), failure.text());
        return false;
    }
    m_log->write(QStringLiteral("Обмен"), QStringLiteral("DistDnldObj"), QStringLiteral("Выгружено записей"),
        QString::number(data.records.size()));
    return true;
}

void BatchRun::unloadData()
{
    if (m_unloadFile.isEmpty()) {
        // error() is enough throughout this method: with no failure code, end(false) would write
        // nothing.
        error(QStringLiteral("Не задан файл выгрузки данных"), QString());
        return;
    }
    m_log->write(QStringLiteral("Выгрузка данных"), m_codes.begin, QStringLiteral("Начало выгрузки данных"),
        m_unloadFile);
    maybeCrash();
    if (m_settings.knobOn(modeName(), QStringLiteral("FailCode"))) {
        error(QStringLiteral("Ошибка выгрузки данных"), QStringLiteral("задано настройкой FailCode"));
        return;
    }
    const QString folder = QFileInfo(m_unloadFile).absolutePath();
    // Unlike unloadOne(), this mode does not create the target folder; it must exist.
    if (!QFileInfo(folder).isDir()) {
        error(QStringLiteral("Не найден каталог файла выгрузки"), folder);
        return;
    }
    try {
        const QDateTime time = entryTime();
        ZipArchive archive(m_unloadFile, ZipArchive::Mode::Create);
        QByteArray data;
        // The base is read inside the try block, so unreadable records are logged under the same
        // error as a failed write.
        for (const SimRecord& record : RecordStore::read(m_line.baseFolder))
            data += record.toLine() + '\n';
        archive.addData(RecordStore::fileName(), data, time);
        QFile md(QDir(m_line.baseFolder).filePath(QStringLiteral("1Cv7.MD")));
        // A base without a readable configuration is still unloaded, just without this entry.
        if (md.open(QIODevice::ReadOnly))
            archive.addData(QStringLiteral("1Cv7.MD"), md.readAll(), time);
        if (m_includeUsers) {
            // Names only: a password never leaves the base.
            QByteArray users;
            for (const auto& user : m_settings.users())
                users += user.first.toUtf8() + '\n';
            archive.addData(QStringLiteral("Users.txt"), users, time);
        }
        archive.save();
    } catch (const Failure& failure) {
        error(QStringLiteral("Ошибка записи файла выгрузки"), failure.text());
        return;
    }
    end(true);
}
