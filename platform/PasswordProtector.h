#pragma once

#include <QString>

/// Passwords at rest: AES-256-GCM under a per-user key file (mode 0600 in the user's config folder).
/// The stored form is a fixed prefix followed by base64; a value without the prefix is an old clear
/// value and is taken as it stands.
class PasswordProtector final
{
public:
    static QString protect(const QString& password);
    /// Throws Failure when a protected value cannot be opened (damaged, or another user's key).
    static QString unprotect(const QString& stored);
    static bool isProtected(const QString& stored);
    /// Where the key lives: $XDG_CONFIG_HOME/Meridex/secret.key (~/.config by default).
    static QString keyFilePath();
};
