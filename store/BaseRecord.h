#pragma once

#include <QDateTime>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantMap>

#include <optional>

/// One row of `bases`: the exchange settings of an information base. Passwords are held in clear in
/// memory and stored protected; ports are digit texts; transport, proxy and embedding kinds keep the
/// stored integer even when it is out of range.
struct BaseRecord
{
    qint32 id = -1;
    QString name;
    bool autoConn = false;
    QString autoConnName;
    QString connLogin;
    QString connPsw;
    bool autoDisConn = false;
    QString autoDisConnName;
    QString oneSPath;
    QString oneSLogin;
    QString oneSPsw;
    int sendMailFTP = 1;
    QString sendHeader;
    QString sendEmail;
    QString sendSMTP;
    QString sendPort;
    bool sendAuth = false;
    QString sendLogin;
    QString sendPsw;
    QString sendFile;
    QString sendFTPHost;
    QString sendFTPLogin;
    QString sendFTPPsw;
    QString sendFTPFile;
    int recMailFTP = 1;
    QString recPOP;
    QString recPort;
    QString recLogin;
    QString recPsw;
    QString recHeader;
    QString recDir;
    bool recDelFile = false;
    int recOld = 3;
    QString recFTPHost;
    QString recFtpLogin;
    QString recFTPPsw;
    QString recFTPFile;
    int autoExchange = 0;
    int recFTPProxyType = 0;
    QString recFTPProxyHost;
    QString recFTPProxyPort;
    QString recFTPProxyUser;
    QString recFTPProxyPsw;
    bool recMono = true;
    int sendFTPProxyType = 0;
    QString sendFTPProxyHost;
    QString sendFTPProxyPort;
    QString sendFTPProxyUser;
    QString sendFTPProxyPsw;
    QString baseCode;
    bool sendTLS = false;
    QString recLocalFilename;
    QString sendLocalFilename;
    QString recFTPPort;
    QString sendFTPPort;
    int oneSTimeout = 20;
    bool injSend = false;
    QString injSendPath;
    QString injSendMask;
    int injSendType = 2; ///< -1 when the column is NULL, which no radio button shows

    QString injSendExc;
    bool injRec = false;
    QString injRecPath;
    QString injRecExc;
    bool recHardFreeUsers = true;
    bool recCheckOldFile = true;
    /// 0 clear POP3, 1 TLS from the first byte, 2 STLS (MailEncryption); kept as stored.
    int recTLS = 0;
    /// STARTTLS on a clear SMTP connection; only when sendTLS is off.
    bool sendStartTLS = false;
    /// Passive FTP data connections (EPSV, PASV) instead of active ones (PORT).
    bool recFTPPassive = false;
    bool sendFTPPassive = false;
    /// 0 clear FTP, 1 TLS from the first byte, 2 AUTH TLS (FtpEncryption); kept as stored.
    int recFTPTLS = 0;
    int sendFTPTLS = 0;

    // Written by the jobs, not by the dialog; invalid when the column is NULL.
    QDateTime lastDoRead;
    QDateTime lastDoWrite;
    QDateTime lastDo;
    QDateTime lastRecDate;

    /// Password columns whose stored protected value could not be opened; their clear value is empty.
    QStringList damagedPasswords;

    bool operator==(const BaseRecord&) const = default;

    /// The 71 columns the dialog edits, in the order of the save statements.
    static const QStringList& editedColumns();
    /// The eight password columns.
    static const QStringList& passwordColumns();

    /// The values a new base starts with.
    static BaseRecord newBase();
    /// "SELECT * FROM `Bases` WHERE `ID`=<id>"; nullopt when no row has that id. Throws Failure on a
    /// database error.
    /// With stored, also the edited columns of the same row exactly as stored (see keepUnchanged).
    static std::optional<BaseRecord> read(qint32 id, QVariantMap* stored = nullptr);
    /// A row of `bases` as read by SELECT *; a column the row lacks keeps the new-base value.
    static BaseRecord fromRecord(const QSqlRecord& record);
    /// The 71 edited columns as named parameters (column name = parameter name), in the stored forms:
    /// Yes/No as 0/1, y/n as "y"/"n", passwords protected. Throws Failure when protection fails.
    QVariantMap toParameters() const;

    /// For each Text or Password column that holds the same value here as in `loaded` (read from
    /// `stored`), puts the stored value back into `parameters`, so what the user left alone is saved as
    /// it was: NULL, its type, a protected password byte for byte. A password stored in clear is still
    /// written protected.
    void keepUnchanged(const BaseRecord& loaded, const QVariantMap& stored, QVariantMap& parameters) const;
};
