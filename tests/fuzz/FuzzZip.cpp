// The ZIP reader and extractAll on archives from outside: nothing is ever written outside the
// target folder, and a name extractAll accepts is a safe relative one.
#include "platform/Failure.h"
#include "platform/ZipArchive.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Decompression multiplies: an archive of a few KiB may claim gigabytes.
constexpr qint64 kMaxEntry = 16 * 1024 * 1024;
// Limits the sum of the declared sizes: five entries of 15 MiB are each read, but their 75 MiB are
// not extracted.
constexpr qint64 kMaxTotal = 64 * 1024 * 1024;

// Members are initialised in the order declared, so root must stay first: both paths are built
// from it.
struct Workspace
{
    QTemporaryDir root;
    QString archive = root.filePath(QStringLiteral("in.zip"));
    QString target = root.filePath(QStringLiteral("out"));
};

void checkConfined(const Workspace& w)
{
    QStringList top = QDir(w.root.path())
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    top.removeAll(QStringLiteral("in.zip"));
    top.removeAll(QStringLiteral("out"));
    FUZZ_CHECK(top.isEmpty(), top.join(QLatin1Char(',')));
    // Links are listed but not followed, so a link is caught itself instead of leading the walk
    // elsewhere.
    QDirIterator it(w.target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        FUZZ_CHECK(!info.isSymLink(), info.filePath());
        // The closing slash matters: without it a sibling such as "out2" would pass as lying
        // inside "out".
        FUZZ_CHECK(info.canonicalFilePath().startsWith(QDir(w.target).canonicalPath() + QLatin1Char('/')),
            info.filePath());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Workspace w;
    {
        // The inner block closes the file, so all bytes are on disk before the archive is opened.
        QFile file(w.archive);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Removes the folder itself as well, hence the mkpath; leftovers of the previous input would
    // otherwise mix with this one's files.
    QDir(w.target).removeRecursively();
    QDir().mkpath(w.target);
    try {
        const ZipArchive zip(w.archive, ZipArchive::Mode::Read);
        const QList<ZipEntryInfo> entries = zip.entries();
        FUZZ_CHECK(entries.size() == zip.entryCount(), QString::number(entries.size()));
        qint64 total = 0;
        for (int i = 0; i < entries.size(); ++i) {
            // A negative size counts as zero, so it cannot offset large entries and slip the total
            // under the limit.
            total += qMax<qint64>(0, entries.at(i).size);
            // With duplicate names the index found may differ from i, so only its existence is
            // checked.
            FUZZ_CHECK(zip.indexOf(entries.at(i).name) >= 0, entries.at(i).name);
            if (entries.at(i).size <= kMaxEntry && i < 64) {
                try {
                    const QByteArray content = zip.read(i);
                    FUZZ_CHECK(content.size() == entries.at(i).size, entries.at(i).name);
                } catch (const Failure&) { }
            }
        }
        if (total <= kMaxTotal && entries.size() <= 256) {
            try {
                zip.extractAll(w.target);
                for (const ZipEntryInfo& entry : entries)
                    FUZZ_CHECK(ZipArchive::isSafeRelativeName(entry.name), entry.name);
            } catch (const Failure&) { }
        }
    } catch (const Failure&) { }
    // Runs after a Failure too, because an extraction may have written files before it threw.
    checkConfined(w);
    return 0;
}
