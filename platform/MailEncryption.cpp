#include "platform/MailEncryption.h"

std::optional<MailEncryption> mailEncryptionFromValue(int value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<MailEncryption>(value);
}
