#pragma once

#include "platform/Failure.h"

/// The server or the proxy would not let the session in: it refused the login, or what the login
/// needs first. The session is closed; no password went after the refusal.
class LoginRefused final : public Failure
{
public:
    using Failure::Failure;
};
