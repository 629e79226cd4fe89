/*
 * Turns an integer into its proxy kind: 5 gives Transparent, while -1 and 6 give None.
 */
#include "platform/FtpProxyKind.h"

FtpProxyKind ftpProxyKindFromValue(int value)
{
    return value >= 0 && value <= 5 ? static_cast<FtpProxyKind>(value) : FtpProxyKind::None;
}
