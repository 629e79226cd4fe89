#pragma once

/// The running lists that tell which jobs run.
enum class RunList
{
    Rec, ///< RecList: bases with a running load
    Send, ///< SendList: bases with a running unload
    Auto, ///< AutoList: bases with a running load-then-unload
    GD, ///< GDList: group actions being executed
};
