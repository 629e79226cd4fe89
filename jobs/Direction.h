#pragma once

/// Which way an exchange goes: 1C reads the incoming archive, or writes the outgoing one.
enum class Direction
{
    Load,
    Unload,
};
