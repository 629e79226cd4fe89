#pragma once

#include "platform/NetTimeouts.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QString>
#include <QTime>

/// Program options of section Main of Meridex.ini; jobs get a copy of these (a snapshot).
struct MainOptions
{
    QString pathTo1C;
    bool detailMes = false;
    bool noClose1C = false;
    bool minimizeConf = false;
    bool showConfMsg = false;
    bool confErrOnlyShow = false;
    bool autoOff = false;
    bool showInTray = true;
    bool soundAlert = true;
    int soundTimeout = 5;
    QString soundFilename = QStringLiteral("default.wav");
    bool saveLog = false;
    /// ExclusiveWait: seconds the users get to leave a base before an exclusive load.
    int exclusiveWait = 120;
    /// SqlStopCommand, SqlStartCommand: how the MS SQL server of an SQL base is restarted (a program and
    /// its arguments separated by blanks, run without a shell).
    QString sqlStopCommand = QStringLiteral("systemctl stop mssql-server");
    QString sqlStartCommand = QStringLiteral("systemctl start mssql-server");
    /// The Wine prefix of a Windows 1C (a ".exe"); empty: found from the path of 1C.
    QString winePrefix;
    QString wineCommand = QStringLiteral("wine");
    /// HistoryMaxLines: the most lines the history box keeps; older ones stay in the daily files.
    int historyMaxLines = 100000;
};

/// Time-outs of the network sessions in seconds (section Main, after the options above): how long
/// a connection may take to open, and how long a server may stay silent; the lowest speed a session
/// may keep up over that time, and the most letters a mailbox may claim.
struct NetOptions
{
    int connectTimeout = 30;
    int idleTimeout = 60;
    int minSpeed = 100; ///< bytes per second, 0 for no limit
    int mailMaxLetters = 100000;

    NetTimeouts timeouts() const
    {
        return NetTimeouts { connectTimeout * 1000, idleTimeout * 1000, minSpeed, mailMaxLetters };
    }
};

/// Section Arc: archiving of a base through 1C's data unload.
struct ArcOptions
{
    QString dbPath;
    QString login;
    QString password; ///< clear in memory; protected in the file
    QString path = QDir::homePath() + QLatin1Char('/');
    bool dbAuto = false;
    bool byDay = true;
    int dayType = 0;
    QTime dayTime { 0, 0 };
    int monthDay = 1;
    QTime monthTime { 0, 0 };
    QDateTime lastArc; ///< invalid = never
    int keep = 0; ///< archives kept in the folder after a passing run; 0 = all
    static constexpr int kMaxKeep = 9999;
    /// The stored form of an ArcPsw that could not be opened (another user's key, a lost key file), so
    /// that password is empty; written back unchanged while password stays empty.
    QString keptPassword;
};

/// Section Alert: a letter to the administrator when a job ends with an error line.
struct AlertOptions
{
    enum : int
    {
        NoTls = 0,
        Tls = 1, ///< TLS from the first byte
        StartTls = 2,
    };

    QString email; ///< the recipient
    QString host;
    int port = 25;
    int tls = NoTls;
    QString login; ///< empty: no authentication
    QString password; ///< clear in memory; protected in the file
    bool onError = false;
    /// As ArcOptions::keptPassword, for Psw.
    QString keptPassword;

    /// On, with somewhere to send to.
    bool active() const { return onError && !email.trimmed().isEmpty() && !host.trimmed().isEmpty(); }
};

/// Placement of a reusable window (sections HelpForm and ItemEditForm). Left, Top, Width and Height
/// are the normal (restored) placement; they are written only when the window is neither maximised
/// nor minimised, so the file keeps the last normal placement otherwise. A placement of unknown size
/// (width or height 0: a window nobody saw) writes nothing, not even State.
struct WindowPlacement
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool minimized = false; ///< never read back: a window does not start minimised
};

/// The main window's size (section Form, after the column widths): its normal (restored) size, whether
/// it is maximised, and the height of the history box under the pages. Its position is not kept: the
/// window is centred at every start. 0 stands for not known, and is not written; a size not known
/// (a window nobody saw) writes nothing of the four.
struct MainFormSize
{
    int width = 0;
    int height = 0;
    bool maximized = false;
    int historyHeight = 0;
};

/// Everything Meridex.ini holds, in the order of its keys.
struct AppSettings
{
    /// Form/RBDLV_0..4 and GDLV_0..1. Reading gives all five (two); an entry the file lacks comes from
    /// the defaults, or is -1 (keep the current width) when the defaults have none. Writing writes the
    /// entries the list has.
    QList<int> rbdlvWidths;
    QList<int> gdlvWidths;
    /// Form/Width, Height, State, HistoryHeight.
    MainFormSize mainForm;
    MainOptions main;
    NetOptions net;
    ArcOptions arc;
    WindowPlacement helpForm;
    WindowPlacement itemEditForm;
    AlertOptions alert;
};
