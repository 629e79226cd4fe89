/*
 * Turns a stored number into a protection mode, rejecting others, and gives default ports.
 */
#include "platform/FtpEncryption.h"

std::optional<FtpEncryption> ftpEncryptionFromValue(int value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<FtpEncryption>(value);
}

quint16 ftpPort(FtpEncryption encryption)
{
    return encryption == FtpEncryption::Tls ? 990 : 21;
}
