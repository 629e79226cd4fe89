// Received letters and header words: a saved attachment's name is a bare file name, the file lands
// in its folder, and decoding never fails on any bytes.
#include "platform/EncodedWords.h"
#include "platform/Failure.h"
#include "platform/MailLetter.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// An empty name passes every check here, so the caller still has to skip it before saving.
void checkBareName(const QString& name)
{
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')), name);
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."), name);
    FUZZ_CHECK(name == name.trimmed(), name);
    for (const QChar c : name)
        FUZZ_CHECK(c.category() != QChar::Other_Control, name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One folder serves every input of the process, so it must be empty again at the end: a file
    // left behind would be blamed on the next input.
    static QTemporaryDir folder;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString words = EncodedWords::decode(bytes);
    FUZZ_CHECK(words == words.trimmed(), words);
    checkBareName(MailLetter::safeFileName(QString::fromUtf8(bytes)));

    try {
        const MailLetter letter = MailLetter::fromBytes(bytes);
        (void)letter.subject();
        (void)letter.date();
        (void)letter.hasParts();
        int saved = 0;
        for (const MailLetter::Attachment& attachment : letter.attachments()) {
            checkBareName(attachment.fileName);
            // The empty name is tested first and so uses up none of the eight saves; names past
            // the eighth are checked but not written.
            if (attachment.fileName.isEmpty() || ++saved > 8)
                continue;
            try {
                letter.saveAttachment(attachment, folder.filePath(attachment.fileName));
            } catch (const Failure&) { }
        }
    } catch (const Failure&) { }
    // Hidden and System are listed too, so a name with a leading dot or a broken link does not
    // escape the check.
    const QStringList left
        = QDir(folder.path())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : left) {
        FUZZ_CHECK(QFileInfo(folder.filePath(name)).isFile(), name);
        QFile::remove(folder.filePath(name));
    }
    return 0;
}
