#pragma once

#include "tools/onec-sim/SimCommandLine.h"
#include "tools/onec-sim/SimRecord.h"
#include "tools/onec-sim/SimSettings.h"

#include <QDateTime>
#include <QStringList>

class IniText;
class OutputLog;

/// A configurator batch run (CONFIG): reads the parameter file, checks the base and the login, and
/// loads or unloads the exchange data or unloads the whole data into a ZIP file, writing 1C's log.
class BatchRun final
{
public:
    explicit BatchRun(const SimCommandLine& line);

    /// The exit status; with Quit=0 it returns only when the process is terminated, that is never.
    int exec();

private:
    enum class Work
    {
        Load,
        Unload,
        UnloadData,
    };

    struct Codes
    {
        QString begin;
        QString error;
        QString success;
        QString failure;
    };

    bool readParameters(const IniText& ini);
    QString modeName() const;
    int finish(int status);
    void error(const QString& text6, const QString& text7);
    void failed(const QString& text6, const QString& text7);
    /// The codes of the bases to exchange with; an empty list after a logged error.
    QStringList exchangeCodes();
    QString archivePath(Work direction, const QString& code) const;
    QDateTime entryTime() const;
    void maybeCrash() const;
    void end(bool ok);

    void load();
    bool loadOne(const QString& code, SimRecords& records, bool& changed);
    void unload();
    bool unloadOne(const QString& code, const SimRecords& records);
    void unloadData();

    SimCommandLine m_line;
    SimSettings m_settings;
    OutputLog* m_log = nullptr;
    Work m_work = Work::Load;
    Codes m_codes;
    QString m_codeList;
    QString m_unloadFile;
    bool m_includeUsers = false;
    bool m_shared = true;
    bool m_quit = true;
};
