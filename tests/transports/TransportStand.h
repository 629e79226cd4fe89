#pragma once

#include "store/BaseRecord.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/ServerProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Helpers of the transport tests: they run real load and unload jobs of the bases of ExchangeStand
// (a central base ЦБ with A01 and A02, and the two peripheral bases) over real mail and FTP servers.

/// Rewrites a stored base through its record (passwords stored protected, as the dialog does).
void updateBase(qint32 baseId, const std::function<void(BaseRecord&)>& change);

/// "[name] - message {Mail}", "!" in front of an error line.
QString mail(const QString& name, const QString& message, bool isError = false);
QString ftp(const QString& name, const QString& message, bool isError = false);

/// The detail lines around a mail session of a load or an unload.
QStringList mailOpening(const QString& name);
QStringList mailClosing(const QString& name);
/// The detail lines of the session that deletes the loaded letters after a load that passed.
QStringList mailDeletion(const QString& name, int letters);
/// The line of the letter found, with the date as the history shows it.
QString letterFound(const QString& name, const QDateTime& date);

/// The RFC 2822 form of a date for a letter's Date header.
QString mailDate(const QDateTime& date);
/// A letter for DovecotServer::addLetters with the given attachments ({name, path} objects).
QJsonObject letter(const QString& subject, const QDateTime& date, const QJsonArray& attachments);
QJsonObject attachment(const QString& name, const QString& path);
/// A text file written into dir, for attachments that mark which letter was taken.
QString markerFile(const QTemporaryDir& dir, const QString& name);

/// The letters stored in a Maildir (new and cur), as files.
QStringList maildirFiles(const QString& maildir);
/// The date of the letter with that subject in a Maildir; invalid when none has it.
QDateTime letterDate(const QString& maildir, const QString& subject);

/// No line holds any of the secrets.
bool freeOfSecrets(const QStringList& lines, const QStringList& secrets, QString* offending);

/// Points SSL_CERT_FILE at the test CA for the lifetime of the object.
class TrustTestCa final
{
public:
    TrustTestCa();
    ~TrustTestCa();
    TrustTestCa(const TrustTestCa&) = delete;
    TrustTestCa& operator=(const TrustTestCa&) = delete;

private:
    bool m_wasSet;
    QByteArray m_old;
};

/// The server of broken_transfer.py: a session that fails half-way through the transfer.
class BrokenTransferServer final
{
public:
    /// more: further arguments of the script (--count, --at).
    BrokenTransferServer(const QString& protocol, const QString& fault, const QString& letterFile = QString(),
        const QStringList& more = {});
    bool start();
    QString errorText() const { return m_process.errorText(); }
    quint16 port() const { return m_process.port(); }

private:
    QStringList m_arguments;
    ServerProcess m_process;
};
