/*
 * Masks secrets in texts. add() works out in advance the byte forms in which a secret may appear,
 * and both scrub() overloads replace each of them, so a secret must be added before the text is
 * scrubbed.
 */
#include "platform/SecretScrubber.h"

#include "platform/CodePage.h"

#include <algorithm>

namespace {

const QByteArray kMask("***");

} // namespace

void SecretScrubber::add(const QString& secret)
{
    if (secret.isEmpty())
        return;
    const QByteArray utf8 = secret.toUtf8();
    const QByteArray ansi = CodePage::encode(secret);
    for (const QByteArray& form : { utf8, ansi, utf8.toBase64(), ansi.toBase64(),
             utf8.toBase64(QByteArray::OmitTrailingEquals), utf8.toPercentEncoding() }) {
        // Coinciding forms are kept once: "abc" is "YWJj" in base64 with or without padding.
        if (!form.isEmpty() && !m_forms.contains(form))
            m_forms.append(form);
    }
    // Longer forms first, so a short form inside a longer one does not leave a remainder.
    std::sort(m_forms.begin(), m_forms.end(),
        [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
}

QByteArray SecretScrubber::scrub(QByteArray text) const
{
    for (const QByteArray& form : m_forms)
        text.replace(form, kMask);
    return text;
}

QString SecretScrubber::scrub(QString text) const
{
    for (const QByteArray& form : m_forms) {
        // The text may have been decoded either way, so each form is sought in both readings.
        text.replace(QString::fromUtf8(form), QString::fromLatin1(kMask));
        text.replace(CodePage::decode(form), QString::fromLatin1(kMask));
    }
    return text;
}
