#pragma once

#include "tests/support/ServerProcess.h"

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

/// Dovecot serving POP3 on 127.0.0.1 from a temporary folder: passwd-file users, one Maildir each
/// under maildirRoot() (where the SMTP test server delivers too). With a certificate it also offers
/// STLS on port() and speaks TLS from the first byte on tlsPort().
class DovecotServer final
{
public:
    DovecotServer();
    ~DovecotServer();

    /// Users must be added before start(); "tester"/"secret" is there from the start.
    void addUser(const QString& user, const QString& password);
    /// Turns TLS on with that certificate and key; before start().
    void useTls(const QString& certificate, const QString& key);
    bool start();
    QString errorText() const { return m_process.errorText(); }
    quint16 port() const { return m_process.port(); }
    /// The POP3S listener; 0 without TLS.
    quint16 tlsPort() const { return m_tlsPort; }

    QString maildirRoot() const;
    QString maildir(const QString& user = QStringLiteral("tester")) const;
    /// Writes letters made by Python's email package (objects as make_letters.py takes them,
    /// without "file") into a user's box, in the order given, so they are numbered in that order.
    bool addLetters(const QJsonArray& letters, const QString& user = QStringLiteral("tester"));
    /// Letters in the box as files (dovecot removes deleted ones on QUIT).
    int letterCount(const QString& user = QStringLiteral("tester")) const;

private:
    bool makeMaildir(const QString& user);

    QTemporaryDir m_dir;
    QMap<QString, QString> m_users;
    ServerProcess m_process;
    int m_letters = 0;
    QString m_certificate;
    QString m_key;
    quint16 m_tlsPort = 0;
};
