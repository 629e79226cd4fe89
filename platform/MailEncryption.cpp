/*
 * Turns the stored number into a form of protection and that form into its SMTP port, with 25 for
 * clear text.
 */
#include "platform/MailEncryption.h"

std::optional<MailEncryption> mailEncryptionFromValue(int value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<MailEncryption>(value);
}

quint16 smtpPort(MailEncryption encryption)
{
    switch (encryption) {
    case MailEncryption::Tls:
        return 465;
    case MailEncryption::StartTls:
        return 587;
    case MailEncryption::None:
        break;
    }
    return 25;
}
