// Embedding a tree of small files into an exchange archive and extracting it again, against Info-ZIP's
// zip and unzip on the same tree, the two in turn, pair by pair. The data lives in a temporary folder.
//
// Run: build/bench/bench_zip [--benchmark_repetitions=N] (N pairs, 5 by default); the medians and
// their ratios come last.

#include "bench/support/BenchSetup.h"
#include "bench/support/ChildRun.h"
#include "bench/support/PairedTimes.h"
#include "platform/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kFiles = 10000;
constexpr int kFolders = 100;

// The folder and all data in it go when the Tree is destroyed.
struct Tree
{
    QTemporaryDir dir;
    QString root; // holds Inj/ with the files, as the entries are named
    QString base; // the archive that 1C wrote, before embedding
    QStringList files; // relative to root/Inj
    qint64 bytes = 0;
};

// Text-like content (about 3:1 under deflate), 10 to 30 KB a file, about 200 MB in all.
std::unique_ptr<Tree> g_tree;

// Builds the data at the first call and hands it to g_tree only when it is complete; later calls
// return the same tree.
Tree& tree()
{
    if (!g_tree) {
        auto t = std::make_unique<Tree>();
        t->root = t->dir.filePath(QStringLiteral("tree"));
        // The fixed seed gives the same sizes and contents at every run with the same standard
        // library, so runs can be compared.
        std::mt19937 random(7);
        const char* const words[] = { "Номенклатура", "Контрагент", "Сумма", "Количество", "Цена", "Склад",
            "Документ", "Проведен", "Реализация", "Поступление", "НДС", "Итого" };
        std::uniform_int_distribution<int> size(10000, 30000);
        std::uniform_int_distribution<int> word(0, 11);
        std::uniform_int_distribution<int> number(0, 999999);
        for (int i = 0; i < kFiles; ++i) {
            // File 205 becomes folder5/file205.txt; each of the 100 folders gets 100 files.
            const QString relative = QStringLiteral("folder%1/file%2.txt").arg(i % kFolders).arg(i);
            const QString path = t->root + QStringLiteral("/Inj/") + relative;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QByteArray content;
            const int target = size(random);
            // The loop passes the target by less than one line. The longest line has 33 bytes (24
            // of word in UTF-8, the semicolon, six digits, the line end), so 64 spare bytes avoid
            // growing the buffer.
            content.reserve(target + 64);
            while (content.size() < target) {
                content += words[word(random)];
                content += ';';
                content += QByteArray::number(number(random));
                content += "\r\n";
            }
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(content);
            t->files.append(relative);
            t->bytes += content.size();
        }
        // The starting archive has a single entry of 14,000 bytes, 1000 times a 14-byte line.
        t->base = t->dir.filePath(QStringLiteral("base.zip"));
        ZipArchive archive(t->base, ZipArchive::Mode::Create);
        archive.addData(QStringLiteral("Exchange.dat"), QByteArray("exchange data\n").repeated(1000));
        archive.save();
        g_tree = std::move(t);
    }
    return *g_tree;
}

// The child inherits the current folder, so it is changed around the run and then restored. The
// time is the tool's own, without the launcher's start; a non-zero exit code gives -1.
double runTool(const QString& program, const QStringList& arguments, const QString& folder)
{
    // Info-ZIP takes the names relative to the folder it runs in.
    const QString here = QDir::currentPath();
    QDir::setCurrent(folder);
    const ChildRun::Result result = ChildRun::run(program, arguments);
    QDir::setCurrent(here);
    return result.exitCode == 0 ? result.seconds : -1;
}

// QFile::copy does not overwrite, so the archive of the previous pair is removed first. Callers do
// this before their timing starts.
QString freshArchive(const QString& name)
{
    const QString path = tree().dir.filePath(name);
    QFile::remove(path);
    QFile::copy(tree().base, path);
    return path;
}

// Emptied for each pair, so both sides always create the files and never replace old ones.
QString freshFolder(const QString& name)
{
    const QString path = tree().dir.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The archive that the extraction benchmarks read, made once by our code.
QString embeddedArchive()
{
    // The static runs this once per process. The path is good only as long as g_tree lives, since
    // the file lies in its folder.
    static const QString path = [] {
        const QString made = tree().dir.filePath(QStringLiteral("embedded.zip"));
        QFile::copy(tree().base, made);
        ZipArchive archive(made, ZipArchive::Mode::Update);
        for (const QString& file : tree().files)
            archive.addFile(tree().root + QStringLiteral("/Inj/") + file, QStringLiteral("Inj\\") + file);
        archive.save();
        return made;
    }();
    return path;
}

double embedMeridex()
{
    Tree& t = tree();
    const QString path = freshArchive(QStringLiteral("meridex.zip"));
    return BenchSetup::timed([&] {
        ZipArchive archive(path, ZipArchive::Mode::Update);
        for (const QString& file : t.files)
            archive.addFile(t.root + QStringLiteral("/Inj/") + file, QStringLiteral("Inj\\") + file);
        archive.save();
    });
}

double embedInfoZip()
{
    Tree& t = tree();
    const QString path = freshArchive(QStringLiteral("infozip.zip"));
    // Run from the tree's root, so that the entry names begin with Inj and not with the temporary
    // folder.
    return runTool(QStringLiteral("zip"),
        { QStringLiteral("-q"), QStringLiteral("-r"), path, QStringLiteral("Inj") }, t.root);
}

double extractMeridex()
{
    const QString archive = embeddedArchive();
    const QString folder = freshFolder(QStringLiteral("out-meridex"));
    return BenchSetup::timed([&] { ZipArchive(archive, ZipArchive::Mode::Read).extractAll(folder); });
}

double extractUnzip()
{
    const QString archive = embeddedArchive();
    const QString folder = freshFolder(QStringLiteral("out-unzip"));
    // With -o unzip never stops to ask about an existing file.
    return runTool(QStringLiteral("unzip"),
        { QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), folder }, folder);
}

} // namespace

int main(int argc, char** argv)
{
    if (int exitCode = 0; ChildRun::launcherMain(argc, argv, &exitCode))
        return exitCode;
    QCoreApplication app(argc, argv);
    const int pairs = BenchSetup::pairCount(argc, argv);
    std::printf("%d files, %lld bytes, %d cores\n", kFiles, static_cast<long long>(tree().bytes),
        QThread::idealThreadCount());
    PairedTimes times;
    times.measure(QStringLiteral("embed (ref.: zip -r)"), pairs, embedMeridex, embedInfoZip);
    times.measure(QStringLiteral("extract (ref.: unzip)"), pairs, extractMeridex, extractUnzip);
    times.print(QStringLiteral("10,000 files"), QStringLiteral("s"));
    std::printf("archive sizes: ours %lld bytes, Info-ZIP %lld bytes\n",
        static_cast<long long>(QFileInfo(tree().dir.filePath(QStringLiteral("meridex.zip"))).size()),
        static_cast<long long>(QFileInfo(tree().dir.filePath(QStringLiteral("infozip.zip"))).size()));
    g_tree.reset(); // removes the data
    return 0;
}
