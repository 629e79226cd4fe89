#pragma once

/// How an FTP session reaches its server; the stored values of the proxy-type columns.
enum class FtpProxyKind
{
    None = 0,
    UserSite = 1,
    Site = 2,
    Open = 3,
    UserPass = 4,
    Transparent = 5,
};

/// The kind of a stored value; values outside the list mean no proxy.
FtpProxyKind ftpProxyKindFromValue(int value);
