#pragma once

#include <gmime/gmime.h>
#include <memory>

/// GMime for the platform's own sources: initialised once per process, objects held by unique
/// pointers that drop their reference.
class MimeLibrary final
{
public:
    static void ensureInitialized();

    struct Unref
    {
        void operator()(void* object) const
        {
            if (object)
                g_object_unref(object);
        }
    };
    template<class T> using Ptr = std::unique_ptr<T, Unref>;

    struct FreeParserOptions
    {
        void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
    };
    struct FreeFormatOptions
    {
        void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
    };
    using ParserOptions = std::unique_ptr<GMimeParserOptions, FreeParserOptions>;
    using FormatOptions = std::unique_ptr<GMimeFormatOptions, FreeFormatOptions>;
};
