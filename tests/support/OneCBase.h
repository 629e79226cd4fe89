#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

/// A base folder for the 1C stand-in onec-sim (see tools/onec-sim/README.md): the marker file, the
/// stand-in's settings "onec-sim.ini" (own code, central flag, peripheral codes, users, exchange files,
/// fault knobs) and its records. Every setter writes the settings file at once.
///
/// A central base and two peripherals for a jobs test:
///
///     const OneCBase central = OneCBase::central(dir.filePath("central"), "ЦБ", {"A01", "A02"});
///     const OneCBase first = OneCBase::peripheral(dir.filePath("a01"), "A01");
///     central.addRecord("заказ 1");
///     // ... run the unload of the central base, carry CP/A010.zip over, run the load of A01 ...
///     QVERIFY(first.hasRecord("заказ 1", "ЦБ"));
///
/// The default exchange places are outgoingArchive() and incomingArchive(); a run that fails on purpose
/// comes from setKnob("FailCode", "1", "Load") and the like.
class OneCBase final
{
public:
    struct Record
    {
        QString id;
        /// Code of the base where the record was made.
        QString origin;
        QString text;
    };

    enum class Storage
    {
        /// 1Cv7.DD
        File,
        /// 1Cv7.DDS
        Sql,
    };

    /// Lays out a base in folder (created with its parents when missing), replacing the stand-in's
    /// settings and records that lie there.
    OneCBase(const QString& folder, const QString& code, bool central = false,
        const QStringList& peripherals = {}, Storage storage = Storage::File);
    static OneCBase central(const QString& folder, const QString& code, const QStringList& peripherals);
    static OneCBase peripheral(const QString& folder, const QString& code);

    const QString& folder() const { return m_folder; }
    /// folder() + "/" + relative.
    QString file(const QString& relative) const;
    const QString& code() const { return m_code; }
    bool isCentral() const { return m_central; }

    /// Once a base has users, batch runs and sessions must log in as one of them.
    void addUser(const QString& name, const QString& password);
    /// Sets a fault knob for every mode (mode empty) or for one of "Load", "Unload", "UnloadData",
    /// "User"; an empty value removes it. Knobs: ExitCode, SleepBefore, SleepInstead, NoLog, FailCode,
    /// BothCodes, Crash, WriteMD, EntryTime ("yyyy-MM-dd HH:mm:ss"), Stubborn.
    void setKnob(const QString& name, const QString& value, const QString& mode = QString());
    void clearKnobs();
    /// Names the archive that a "Load" or "Unload" for code uses instead of the default place
    /// (an empty code: for every code).
    void setExchangeFile(const QString& direction, const QString& code, const QString& path);

    /// Adds a record made in this base; returns its id.
    QString addRecord(const QString& text) const;
    QList<Record> records() const;
    /// A record with that text (and, when given, that origin) exists.
    bool hasRecord(const QString& text, const QString& origin = QString()) const;

    /// Where an unload for code writes by default: CP/<code>0.zip in a central base, PC/<own code>1.zip
    /// in a peripheral one (code ignored).
    QString outgoingArchive(const QString& code = QString()) const;
    /// Where a load for code reads by default: PC/<code>1.zip in a central base, CP/<own code>0.zip in a
    /// peripheral one.
    QString incomingArchive(const QString& code = QString()) const;
    QString stopFile() const { return file(QStringLiteral("MeridexStop")); }
    /// SYSLOG/links.tmp exists: users are in the base.
    bool inUse() const;

    /// The stand-in's executable beside meridex (MERIDEX_BIN_DIR).
    static QString program();
    /// The arguments of a batch run, each switch an argument of its own as Meridex passes them.
    QStringList batchArguments(const QString& parameterFile, const QString& user = QString(),
        const QString& password = QString()) const;
    /// Starts a user session with shortened intervals and waits until it is in the base; nullptr when
    /// it refused or failed to start (its exit code and standard error are then lost).
    std::unique_ptr<QProcess> startUser(double pollSeconds = 0.1, double closeSeconds = 0.2,
        const QString& user = QString(), const QString& password = QString()) const;

    /// Writes an exchange parameter file as Meridex does (Windows-1251, CR LF): a load with ReadFrom=
    /// or an unload with WriteTo=.
    static void writeExchangeParameters(const QString& path, const QString& logPath, bool load,
        const QString& codes = QStringLiteral("*"), bool shared = true, bool quit = true);
    /// Writes a data-unload parameter file as the archive job does.
    static void writeUnloadDataParameters(const QString& path, const QString& logPath, const QString& target,
        bool shared = false, bool quit = true);

private:
    void save() const;

    QString m_folder;
    QString m_code;
    bool m_central = false;
    QStringList m_peripherals;
    QList<QPair<QString, QString>> m_users;
    QMap<QString, QString> m_files;
    QMap<QString, QMap<QString, QString>> m_knobs;
};
