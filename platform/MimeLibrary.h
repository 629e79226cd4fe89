#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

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

    /// A letter's headers without its body: From, To, a UTF-8 Subject, the Date (now when date is not
    /// valid) and a Message-ID in the sender's domain.
    static Ptr<GMimeMessage> newMessage(
        const QString& from, const QString& to, const QString& subject, const QDateTime& date);
    /// The object as it goes on the wire, with CR LF line ends.
    static QByteArray toBytes(GMimeObject* object);
};
