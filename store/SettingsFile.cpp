/*
 * Converts the program's options between an AppSettings object and an INI file, in both
 * directions. Reading wraps the loaded file in a Reader that parses each key and falls back to the
 * caller's defaults. Writing loads the file again, sets the current values on top of it and saves
 * the result. The two directions share only key names, section names and text forms, so a change
 * to one must be made in the other. A stored password that cannot be decrypted travels through the
 * settings object in its protected form, so the object that was read should be the one that is
 * written.
 */
#include "store/SettingsFile.h"

#include "platform/Failure.h"
#include "platform/IniFile.h"
#include "platform/PasswordProtector.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

#include <climits>

namespace {

// Times and date-times in the Russian locale's forms, whatever the locale of this session is, so a
// file reads back the same for every user; the first form of each list is the one written. Delphi's
// forms of the Windows program are read too ("0:00:00", and a date-time at midnight without its time).
const QStringList kTimeForms { QStringLiteral("HH:mm:ss"), QStringLiteral("H:mm:ss"),
    QStringLiteral("H:mm") };
// Tried from the top, and a form must match the whole text. "5.3.2024 7:08" fails the first two
// and matches the third; "5.3.2024" gets as far as the fourth and means midnight.
const QStringList kDateTimeForms {
    QStringLiteral("dd.MM.yyyy HH:mm:ss"),
    QStringLiteral("d.M.yyyy H:mm:ss"),
    QStringLiteral("d.M.yyyy H:mm"),
    QStringLiteral("d.M.yyyy"),
    QStringLiteral("yyyy-MM-dd HH:mm:ss"),
    QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"),
};
// Stands for "no date" in the file. apply() writes an invalid date-time as this value, and
// Reader::dateTime() turns it back into an invalid one, so both must use the same constant.
const QDateTime kZero(QDate(1899, 12, 30), QTime(0, 0));

const QString kForm = QStringLiteral("Form");
const QString kMain = QStringLiteral("Main");
const QString kArc = QStringLiteral("Arc");
const QString kAlert = QStringLiteral("Alert");
// Compared exactly, case included: any other text in a State key reads as not maximized.
const QString kMaximized = QStringLiteral("MAXIMIZED");
// Network time-outs beyond an hour would let a dead server hold a job for good.
constexpr int kMaxTimeout = 3600;
// A load that waits longer for its users would miss its own schedule.
constexpr int kMaxExclusiveWait = 3600;

// Typed access to one loaded INI file. Each getter takes the value to return when the key is
// absent or its text does not parse, so a damaged entry costs one setting and not the whole read.
class Reader final
{
public:
    explicit Reader(const IniFile& ini)
        : m_ini(ini)
    { }

    // The fallback replaces only an absent key. An empty string that value() returns is passed on
    // as it is, so a text option can be deliberately blank.
    QString text(const QString& section, const QString& key, const QString& fallback) const
    {
        return m_ini.value(section, key).value_or(fallback);
    }
    // A number outside low..high is dropped in favour of the fallback, not moved to the nearest
    // end: with the range 1..3600, "7200" gives the default and not 3600. An absent key arrives
    // here as empty text, which toInt() rejects, so it ends in the fallback too.
    int integer(
        const QString& section, const QString& key, int fallback, int low = INT_MIN, int high = INT_MAX) const
    {
        bool ok = false;
        const int value = text(section, key, QString()).toInt(&ok);
        return ok && value >= low && value <= high ? value : fallback;
    }
    // A number outside the range of the control that shows it takes the nearest end, as the control would.
    int controlValue(const QString& section, const QString& key, int fallback, int low, int high) const
    {
        // With the range 1..65535, "70000" gives 65535 and "0" gives 1, while "abc" is no number
        // and gives the fallback.
        bool ok = false;
        const int value = text(section, key, QString()).toInt(&ok);
        return ok ? qBound(low, value, high) : fallback;
    }
    // Any non-zero number is on. Words such as "true" are not numbers and give the fallback, which
    // is why setBoolean() writes digits.
    bool boolean(const QString& section, const QString& key, bool fallback) const
    {
        return integer(section, key, fallback ? 1 : 0) != 0;
    }
    // "7:05" fails the two forms with seconds and is read by the last one as 07:05:00. Empty text
    // matches no form and ends in the fallback.
    QTime time(const QString& section, const QString& key, const QTime& fallback) const
    {
        const QString value = text(section, key, QString());
        for (const QString& form : kTimeForms) {
            const QTime parsed = QTime::fromString(value, form);
            if (parsed.isValid())
                return parsed;
        }
        return fallback;
    }
    QDateTime dateTime(const QString& section, const QString& key, const QDateTime& fallback) const
    {
        const QString value = text(section, key, QString());
        for (const QString& form : kDateTimeForms) {
            const QDateTime parsed = QDateTime::fromString(value, form);
            // The zero date is a stored answer, "none", and not a failed read, so it gives an
            // invalid QDateTime even when the fallback holds a real date.
            if (parsed.isValid())
                return parsed == kZero ? QDateTime() : parsed;
        }
        return fallback;
    }

private:
    // A reference, so the IniFile must outlive the Reader.
    const IniFile& m_ini;
};

// The result has exactly `count` entries, whatever the file holds. Keys are the prefix and an
// index, "RBDLV_0" to "RBDLV_4" for five columns; -1 stands where neither the file nor the
// defaults give a number.
QList<int> readWidths(const Reader& reader, const QString& prefix, int count, const QList<int>& defaults)
{
    QList<int> widths;
    for (int i = 0; i < count; ++i)
        widths << reader.integer(kForm, prefix + QString::number(i), defaults.value(i, -1));
    return widths;
}

// Coordinates are taken without a range, so a negative Left or Top is accepted. A missing State
// reads as NORMAL even when the defaults say maximized.
WindowPlacement readPlacement(const Reader& reader, const QString& section, const WindowPlacement& defaults)
{
    WindowPlacement placement = defaults;
    placement.left = reader.integer(section, QStringLiteral("Left"), defaults.left);
    placement.top = reader.integer(section, QStringLiteral("Top"), defaults.top);
    placement.width = reader.integer(section, QStringLiteral("Width"), defaults.width);
    placement.height = reader.integer(section, QStringLiteral("Height"), defaults.height);
    placement.maximized
        = reader.text(section, QStringLiteral("State"), QStringLiteral("NORMAL")) == kMaximized;
    // The file has no minimized state: writePlacement() stores such a window as NORMAL. Clearing
    // the flag keeps one in the defaults from coming through.
    placement.minimized = false;
    return placement;
}

// A window larger than any screen is a damaged value.
constexpr int kMaxWindowSide = 100000;

// Sizes must lie in 1..kMaxWindowSide, otherwise the default is used: both "0" and "250000" are
// discarded. As in readPlacement(), a missing State means not maximized, whatever the defaults
// say.
MainFormSize readMainForm(const Reader& reader, const MainFormSize& defaults)
{
    MainFormSize size;
    size.width = reader.integer(kForm, QStringLiteral("Width"), defaults.width, 1, kMaxWindowSide);
    size.height = reader.integer(kForm, QStringLiteral("Height"), defaults.height, 1, kMaxWindowSide);
    size.maximized = reader.text(kForm, QStringLiteral("State"), QStringLiteral("NORMAL")) == kMaximized;
    size.historyHeight
        = reader.integer(kForm, QStringLiteral("HistoryHeight"), defaults.historyHeight, 1, kMaxWindowSide);
    return size;
}

void setInteger(IniFile& ini, const QString& section, const QString& key, int value)
{
    ini.setValue(section, key, QString::number(value));
}

void setBoolean(IniFile& ini, const QString& section, const QString& key, bool value)
{
    ini.setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Stops at the shorter of `count` and the list. Columns without a width keep the value already in
// the file, and an empty list changes nothing.
void writeWidths(IniFile& ini, const QString& prefix, int count, const QList<int>& widths)
{
    for (int i = 0; i < count && i < widths.size(); ++i)
        setInteger(ini, kForm, prefix + QString::number(i), widths[i]);
}

void writeMainForm(IniFile& ini, const MainFormSize& size)
{
    // A size that is not positive is not worth keeping. Nothing is set then, State included, so
    // what the file held before stays.
    if (size.width <= 0 || size.height <= 0)
        return;
    ini.setValue(kForm, QStringLiteral("Width"), QString::number(size.width));
    ini.setValue(kForm, QStringLiteral("Height"), QString::number(size.height));
    ini.setValue(kForm, QStringLiteral("State"), size.maximized ? kMaximized : QStringLiteral("NORMAL"));
    if (size.historyHeight > 0)
        ini.setValue(kForm, QStringLiteral("HistoryHeight"), QString::number(size.historyHeight));
}

void writePlacement(IniFile& ini, const QString& section, const WindowPlacement& placement)
{
    // As in writeMainForm(), a placement without a positive size leaves the whole section alone.
    if (placement.width <= 0 || placement.height <= 0)
        return;
    // The rectangle is stored only for a window in its normal state. For a maximized or minimized
    // one the earlier numbers stay in the file, so the next start still knows the normal size and
    // position.
    if (!placement.maximized && !placement.minimized) {
        setInteger(ini, section, QStringLiteral("Left"), placement.left);
        setInteger(ini, section, QStringLiteral("Top"), placement.top);
        setInteger(ini, section, QStringLiteral("Width"), placement.width);
        setInteger(ini, section, QStringLiteral("Height"), placement.height);
    }
    // State is written in either case, and a minimized window becomes NORMAL, so it comes back at
    // its last stored rectangle.
    ini.setValue(
        section, QStringLiteral("State"), placement.maximized ? kMaximized : QStringLiteral("NORMAL"));
}

// A protected password; one that cannot be unprotected (a damaged value, another user's key) is kept
// as it is for the next save, and the password stays as it was.
void readPassword(
    const IniFile& ini, const QString& section, const QString& key, QString& password, QString& kept)
{
    // `kept` is set only when unprotecting fails. That makes a non-empty value the sign that
    // keptPasswordNotices() looks for. With the key absent, both strings stay as the caller
    // prepared them.
    if (const auto stored = ini.value(section, key)) {
        try {
            password = PasswordProtector::unprotect(*stored);
        } catch (const Failure&) {
            kept = *stored;
        }
    }
}

// A password entered by the user wins over the kept text. With an empty password the kept text
// goes back unchanged, already protected, so it must not pass through protect() again. With both
// empty, an empty value is written.
QString storedPassword(const QString& password, const QString& kept)
{
    return password.isEmpty() ? kept : PasswordProtector::protect(password);
}

} // namespace

SettingsFile::SettingsFile()
    : SettingsFile(ProgramFolder::file(QStringLiteral("Meridex.ini")))
{ }

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path))
{ }

// A Failure from loading does not reach the caller. The overload then runs on an empty IniFile,
// which gives the defaults, except that the windows' State reads as NORMAL.
AppSettings SettingsFile::read(const AppSettings& defaults) const
{
    IniFile ini;
    try {
        ini = IniFile::load(m_path);
    } catch (const Failure&) {
        // Unreadable reads as missing; the next save refuses to replace what it could not read.
        return read(defaults, IniFile());
    }
    return read(defaults, ini);
}

// Starts from a copy of the defaults, so a field with no key below keeps its default. Each key
// must be spelled as in apply(), or the saved value would never be found again.
AppSettings SettingsFile::read(const AppSettings& defaults, const IniFile& ini)
{
    const Reader r(ini);
    AppSettings s = defaults;
    s.rbdlvWidths = readWidths(r, QStringLiteral("RBDLV_"), 5, defaults.rbdlvWidths);
    s.gdlvWidths = readWidths(r, QStringLiteral("GDLV_"), 2, defaults.gdlvWidths);
    s.mainForm = readMainForm(r, defaults.mainForm);

    const MainOptions& dm = defaults.main;
    MainOptions& m = s.main;
    m.pathTo1C = r.text(kMain, QStringLiteral("PathTo1C"), dm.pathTo1C);
    m.detailMes = r.boolean(kMain, QStringLiteral("DetailMes"), dm.detailMes);
    m.noClose1C = r.boolean(kMain, QStringLiteral("NoClose1C"), dm.noClose1C);
    m.minimizeConf = r.boolean(kMain, QStringLiteral("MinimizeConf"), dm.minimizeConf);
    m.showConfMsg = r.boolean(kMain, QStringLiteral("ShowConfMsg"), dm.showConfMsg);
    m.confErrOnlyShow = r.boolean(kMain, QStringLiteral("ConfErrOnlyShow"), dm.confErrOnlyShow);
    m.autoOff = r.boolean(kMain, QStringLiteral("AutoOff"), dm.autoOff);
    m.showInTray = r.boolean(kMain, QStringLiteral("ShowInTray"), dm.showInTray);
    m.soundAlert = r.boolean(kMain, QStringLiteral("SoundAlert"), dm.soundAlert);
    m.soundTimeout = r.controlValue(kMain, QStringLiteral("SoundTimeout"), dm.soundTimeout, 1, 99999);
    m.soundFilename = r.text(kMain, QStringLiteral("SoundFilename"), dm.soundFilename);
    m.saveLog = r.boolean(kMain, QStringLiteral("SaveLog"), dm.saveLog);
    // The network limits go through integer(), so 0 or 7200 seconds restores the default instead
    // of becoming the nearest allowed time-out.
    s.net.connectTimeout
        = r.integer(kMain, QStringLiteral("NetConnectTimeout"), defaults.net.connectTimeout, 1, kMaxTimeout);
    s.net.idleTimeout
        = r.integer(kMain, QStringLiteral("NetIdleTimeout"), defaults.net.idleTimeout, 1, kMaxTimeout);
    // The lower end is 0 here, unlike the time-outs above, so a stored 0 is kept.
    m.exclusiveWait
        = r.integer(kMain, QStringLiteral("ExclusiveWait"), dm.exclusiveWait, 0, kMaxExclusiveWait);
    m.sqlStopCommand = r.text(kMain, QStringLiteral("SqlStopCommand"), dm.sqlStopCommand);
    m.sqlStartCommand = r.text(kMain, QStringLiteral("SqlStartCommand"), dm.sqlStartCommand);
    m.winePrefix = r.text(kMain, QStringLiteral("WinePrefix"), dm.winePrefix);
    m.wineCommand = r.text(kMain, QStringLiteral("WineCommand"), dm.wineCommand);
    m.historyMaxLines = r.integer(kMain, QStringLiteral("HistoryMaxLines"), dm.historyMaxLines, 1, INT_MAX);
    s.net.minSpeed = r.integer(kMain, QStringLiteral("NetMinSpeed"), defaults.net.minSpeed, 0, INT_MAX);
    s.net.mailMaxLetters
        = r.integer(kMain, QStringLiteral("MailMaxLetters"), defaults.net.mailMaxLetters, 1, INT_MAX);

    const ArcOptions& da = defaults.arc;
    ArcOptions& a = s.arc;
    a.dbPath = r.text(kArc, QStringLiteral("ArcDBPath"), da.dbPath);
    a.login = r.text(kArc, QStringLiteral("ArcLogin"), da.login);
    a.password = da.password;
    // `a` began as a copy of the defaults. A readable value replaces the password; an unreadable
    // one leaves it and fills keptPassword.
    readPassword(ini, kArc, QStringLiteral("ArcPsw"), a.password, a.keptPassword);
    a.path = r.text(kArc, QStringLiteral("ArcPath"), da.path);
    a.dbAuto = r.boolean(kArc, QStringLiteral("ArcDBAuto"), da.dbAuto);
    a.byDay = r.boolean(kArc, QStringLiteral("ArcDay"), da.byDay);
    a.dayType = r.controlValue(kArc, QStringLiteral("ArcDayType"), da.dayType, 0, 7);
    a.dayTime = r.time(kArc, QStringLiteral("ArcDayTime"), da.dayTime);
    a.monthDay = r.controlValue(kArc, QStringLiteral("ArcMonthDay"), da.monthDay, 1, 31);
    a.monthTime = r.time(kArc, QStringLiteral("ArcMonthTime"), da.monthTime);
    // A missing key gives the default date, while a stored zero date gives an invalid one.
    a.lastArc = r.dateTime(kArc, QStringLiteral("LastArc"), da.lastArc);
    a.keep = r.controlValue(kArc, QStringLiteral("ArcKeep"), da.keep, 0, ArcOptions::kMaxKeep);

    s.helpForm = readPlacement(r, QStringLiteral("HelpForm"), defaults.helpForm);
    s.itemEditForm = readPlacement(r, QStringLiteral("ItemEditForm"), defaults.itemEditForm);

    const AlertOptions& dl = defaults.alert;
    AlertOptions& l = s.alert;
    l.email = r.text(kAlert, QStringLiteral("Email"), dl.email);
    l.host = r.text(kAlert, QStringLiteral("Host"), dl.host);
    l.port = r.controlValue(kAlert, QStringLiteral("Port"), dl.port, 1, 65535);
    // The clamp relies on NoTls being the lowest and StartTls the highest number of the modes. A
    // mode added outside them would be pulled back to one of these ends.
    l.tls
        = r.controlValue(kAlert, QStringLiteral("TLS"), dl.tls, AlertOptions::NoTls, AlertOptions::StartTls);
    l.login = r.text(kAlert, QStringLiteral("Login"), dl.login);
    l.password = dl.password;
    readPassword(ini, kAlert, QStringLiteral("Psw"), l.password, l.keptPassword);
    l.onError = r.boolean(kAlert, QStringLiteral("OnError"), dl.onError);
    return s;
}

// Gives one notice for each password that read() could not unprotect, and an empty list when there
// is none. The texts name this object's file, so the settings should come from its own read().
QStringList SettingsFile::keptPasswordNotices(const AppSettings& settings) const
{
    const QString file = QDir::toNativeSeparators(m_path);
    QStringList notices;
    if (!settings.arc.keptPassword.isEmpty())
        notices << QStringLiteral("Не удалось прочитать сохраненный пароль архивации (ArcPsw в разделе [Arc] "
                                  "файла %1): он поврежден или зашифрован другим ключом. Поле «Пароль» на "
                                  "странице «Архивация» открыто пустым. Введите пароль заново; пока поле "
                                  "остается пустым, сохраненное значение не меняется.")
                       .arg(file);
    if (!settings.alert.keptPassword.isEmpty())
        notices << QStringLiteral(
            "Не удалось прочитать сохраненный пароль почты для оповещений (Psw в разделе "
            "[Alert] файла %1): он поврежден или зашифрован другим ключом. Поле "
            "«Пароль» в рамке «Письмо при ошибке» на странице «Настройки» открыто "
            "пустым. Введите пароль заново; пока поле остается пустым, сохраненное "
            "значение не меняется.")
                       .arg(file);
    return notices;
}

void SettingsFile::write(const AppSettings& settings) const
{
    // Unlike in read(), a Failure here goes to the caller before anything is saved. Loading afresh
    // also supplies the values that apply() may skip, such as the rectangle of a maximized window.
    IniFile ini = IniFile::load(m_path);
    apply(settings, ini);
    // The atomic save keeps the mode of the file it replaces; a new file is closed to others.
    ini.save(m_path, QFileInfo::exists(m_path) ? std::nullopt : std::optional<mode_t>(0600));
}

// Changes only the IniFile in memory. Apart from widths and window geometry, values are written
// even when they equal the defaults, so a default changed later does not affect a file that has
// been saved once.
void SettingsFile::apply(const AppSettings& s, IniFile& ini)
{
    // The counts 5 and 2 must agree with those in read(): a smaller number here would leave stale
    // widths in the file for the remaining columns.
    writeWidths(ini, QStringLiteral("RBDLV_"), 5, s.rbdlvWidths);
    writeWidths(ini, QStringLiteral("GDLV_"), 2, s.gdlvWidths);
    writeMainForm(ini, s.mainForm);

    const MainOptions& m = s.main;
    ini.setValue(kMain, QStringLiteral("PathTo1C"), m.pathTo1C);
    setBoolean(ini, kMain, QStringLiteral("DetailMes"), m.detailMes);
    setBoolean(ini, kMain, QStringLiteral("NoClose1C"), m.noClose1C);
    setBoolean(ini, kMain, QStringLiteral("MinimizeConf"), m.minimizeConf);
    setBoolean(ini, kMain, QStringLiteral("ShowConfMsg"), m.showConfMsg);
    setBoolean(ini, kMain, QStringLiteral("ConfErrOnlyShow"), m.confErrOnlyShow);
    setBoolean(ini, kMain, QStringLiteral("AutoOff"), m.autoOff);
    setBoolean(ini, kMain, QStringLiteral("ShowInTray"), m.showInTray);
    setBoolean(ini, kMain, QStringLiteral("SoundAlert"), m.soundAlert);
    setInteger(ini, kMain, QStringLiteral("SoundTimeout"), m.soundTimeout);
    ini.setValue(kMain, QStringLiteral("SoundFilename"), m.soundFilename);
    setBoolean(ini, kMain, QStringLiteral("SaveLog"), m.saveLog);
    setInteger(ini, kMain, QStringLiteral("NetConnectTimeout"), s.net.connectTimeout);
    setInteger(ini, kMain, QStringLiteral("NetIdleTimeout"), s.net.idleTimeout);
    setInteger(ini, kMain, QStringLiteral("ExclusiveWait"), m.exclusiveWait);
    ini.setValue(kMain, QStringLiteral("SqlStopCommand"), m.sqlStopCommand);
    ini.setValue(kMain, QStringLiteral("SqlStartCommand"), m.sqlStartCommand);
    ini.setValue(kMain, QStringLiteral("WinePrefix"), m.winePrefix);
    ini.setValue(kMain, QStringLiteral("WineCommand"), m.wineCommand);
    setInteger(ini, kMain, QStringLiteral("NetMinSpeed"), s.net.minSpeed);
    setInteger(ini, kMain, QStringLiteral("MailMaxLetters"), s.net.mailMaxLetters);
    setInteger(ini, kMain, QStringLiteral("HistoryMaxLines"), m.historyMaxLines);

    const ArcOptions& a = s.arc;
    ini.setValue(kArc, QStringLiteral("ArcDBPath"), a.dbPath);
    ini.setValue(kArc, QStringLiteral("ArcLogin"), a.login);
    ini.setValue(kArc, QStringLiteral("ArcPsw"), storedPassword(a.password, a.keptPassword));
    ini.setValue(kArc, QStringLiteral("ArcPath"), a.path);
    setBoolean(ini, kArc, QStringLiteral("ArcDBAuto"), a.dbAuto);
    setBoolean(ini, kArc, QStringLiteral("ArcDay"), a.byDay);
    setInteger(ini, kArc, QStringLiteral("ArcDayType"), a.dayType);
    // An invalid time is written as empty text, which reads back as the default.
    ini.setValue(kArc, QStringLiteral("ArcDayTime"), a.dayTime.toString(kTimeForms.first()));
    setInteger(ini, kArc, QStringLiteral("ArcMonthDay"), a.monthDay);
    ini.setValue(kArc, QStringLiteral("ArcMonthTime"), a.monthTime.toString(kTimeForms.first()));
    // A missing date is written as "30.12.1899 00:00:00". Empty text would match no form on
    // reading and bring back the default instead of "none". The written form has whole seconds, so
    // milliseconds are lost.
    ini.setValue(kArc, QStringLiteral("LastArc"),
        (a.lastArc.isValid() ? a.lastArc : kZero).toString(kDateTimeForms.first()));
    setInteger(ini, kArc, QStringLiteral("ArcKeep"), a.keep);

    writePlacement(ini, QStringLiteral("HelpForm"), s.helpForm);
    writePlacement(ini, QStringLiteral("ItemEditForm"), s.itemEditForm);

    const AlertOptions& l = s.alert;
    ini.setValue(kAlert, QStringLiteral("Email"), l.email);
    ini.setValue(kAlert, QStringLiteral("Host"), l.host);
    setInteger(ini, kAlert, QStringLiteral("Port"), l.port);
    setInteger(ini, kAlert, QStringLiteral("TLS"), l.tls);
    ini.setValue(kAlert, QStringLiteral("Login"), l.login);
    // With the field left empty, an alert password that could not be read goes back in its stored
    // form, as for ArcPsw above.
    ini.setValue(kAlert, QStringLiteral("Psw"), storedPassword(l.password, l.keptPassword));
    setBoolean(ini, kAlert, QStringLiteral("OnError"), l.onError);
}
