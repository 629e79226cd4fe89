#pragma once

#include <QtGlobal>

#include <optional>

/// How a mail session is protected; the stored values of `RecTLS`. A session that asks for TLS in
/// either form never goes on in clear text.
enum class MailEncryption
{
    /// Clear text from the first byte to the last.
    None = 0,
    /// TLS from the first byte (POP3S on 995, SMTPS on 465).
    Tls = 1,
    /// A clear greeting, then STLS (POP3) or STARTTLS (SMTP) and TLS before the login.
    StartTls = 2,
};

/// The form of a stored value; nothing for a value outside the list.
std::optional<MailEncryption> mailEncryptionFromValue(int value);

/// The usual SMTP port of each form: 25, 465 (SMTPS), 587 (submission with STARTTLS).
quint16 smtpPort(MailEncryption encryption);
