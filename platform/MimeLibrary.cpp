#include "platform/MimeLibrary.h"

#include <mutex>

void MimeLibrary::ensureInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}
