#pragma once

#include <QtGlobal>

#include <optional>

/// How an FTP session is protected; the stored values of `RecFTPTLS` and `SendFTPTLS`. A session that
/// asks for TLS in either form never logs in or moves data in clear text.
enum class FtpEncryption
{
    /// Clear text, as FTP always was.
    None = 0,
    /// TLS from the first byte (implicit FTPS, usually on port 990).
    Tls = 1,
    /// A clear greeting, then AUTH TLS and TLS before the login (explicit FTPS, on the usual port).
    AuthTls = 2,
};

/// The form of a stored value; nothing for a value outside the list.
std::optional<FtpEncryption> ftpEncryptionFromValue(int value);

/// The usual port of each form: 21, or 990 for TLS from the first byte.
quint16 ftpPort(FtpEncryption encryption);
