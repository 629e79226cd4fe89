/*
 * Registers base folders in the 1C Titles key and reads them back from it. The public ensure
 * overloads narrow down to two workers, one on the native registry and one on the registry of a
 * Wine prefix. Both look the folder up, add a title if there is none, and then use that title to
 * find the key holding the configurator's window placement. baseFolders goes the other way, from
 * value names to local folders.
 */
#include "jobs/OneSTitle.h"

#include "jobs/OneSRunner.h"
#include "platform/Failure.h"
#include "platform/RegistryStore.h"
#include "platform/WineRegistry.h"

namespace {

const QString kConfigurator = QStringLiteral("Конфигуратор");
const QString kMinimized = QStringLiteral("2,2,-32000,-32002,-1,-1,22,29,790,535");

QString windowsKey(const QString& title)
{
    return QStringLiteral("Software\\1C\\1Cv7\\7.7\\") + title + QStringLiteral("\\Config\\Windows");
}

// Does under Wine what the native ensure does, with one difference in the search: it walks through
// the values, because the name may be stored in another letter case.
void ensureUnderWine(const OneSRunner& runner, const QString& basePath, bool minimizeConfigurator,
    const std::function<void()>& onNewBase)
{
    // The conversion comes first, so a folder 1C cannot see throws before Wine is started.
    const QString name = runner.pathFor1C(basePath) + QLatin1Char('\\');
    // A new prefix is built here, outside any time limit of 1C.
    runner.wine().prepare();
    const WineRegistry registry(runner.wine());
    QString title;
    // Value names compare without regard to case, as in the registry itself.
    for (const auto& [valueName, data] : registry.values(OneSTitle::titlesKey())) {
        if (valueName.compare(name, Qt::CaseInsensitive) == 0)
            title = data;
    }
    // An empty title counts as missing. onNewBase runs before the write, so it is called even if
    // the write then fails.
    if (title.isEmpty()) {
        onNewBase();
        // chopped(1) drops the closing backslash, which would otherwise become a trailing "_":
        // "C:\Bases\Shop\" gives the title "C:_Bases_Shop".
        title = OneSTitle::newTitle(name.chopped(1));
        try {
            registry.setValue(OneSTitle::titlesKey(), name, title);
        } catch (const Failure&) { }
    }
    if (!minimizeConfigurator)
        return;
    try {
        // The placement is set only if the title's key already exists; a missing key is not
        // created.
        if (registry.keyExists(windowsKey(title)))
            registry.setValue(windowsKey(title), kConfigurator, kMinimized);
    } catch (const Failure&) { }
}

} // namespace

QString OneSTitle::titlesKey()
{
    return QStringLiteral("Software\\1C\\1Cv7\\7.7\\Titles");
}

QString OneSTitle::valueName(const QString& basePath)
{
    return basePath + QLatin1Char('/');
}

QString OneSTitle::newTitle(const QString& basePath)
{
    QString title = basePath;
    title.replace(QLatin1Char('/'), QLatin1Char('_'));
    title.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return title;
}

// The native worker: "/srv/shop" is looked up as "/srv/shop/" and, when new, gets the title
// "_srv_shop".
void OneSTitle::ensure(
    const QString& basePath, bool minimizeConfigurator, const std::function<void()>& onNewBase)
{
    RegistryStore registry;
    QString title = registry.value(titlesKey(), valueName(basePath)).value_or(QString());
    if (title.isEmpty()) {
        onNewBase();
        title = newTitle(basePath);
        try {
            registry.setValue(titlesKey(), valueName(basePath), title);
        } catch (const Failure&) { }
    }
    if (!minimizeConfigurator)
        return;
    const QString windows = windowsKey(title);
    if (!registry.keyExists(windows))
        return;
    try {
        registry.setValue(windows, kConfigurator, kMinimized);
    } catch (const Failure&) { }
}

void OneSTitle::ensure(
    const MainOptions& options, const QString& basePath, const std::function<void()>& onNewBase)
{
    // The overloads differ in argument order, and the type of the first argument picks the one
    // that takes a runner. The temporary runner lives until that call returns.
    ensure(OneSRunner(options), options.minimizeConf, basePath, onNewBase);
}

void OneSTitle::ensure(const OneSRunner& runner, bool minimizeConfigurator, const QString& basePath,
    const std::function<void()>& onNewBase)
{
    if (runner.underWine())
        ensureUnderWine(runner, basePath, minimizeConfigurator, onNewBase);
    else
        ensure(basePath, minimizeConfigurator, onNewBase);
}

QStringList OneSTitle::baseFolders(const MainOptions& options)
{
    const OneSRunner runner(options);
    QStringList names;
    if (!runner.underWine()) {
        names = RegistryStore().valueNames(titlesKey());
    } else {
        try {
            // Unlike ensure, this does not prepare the prefix first; a Failure while reading gives
            // an empty list.
            for (const auto& [name, data] : WineRegistry(runner.wine()).values(titlesKey()))
                names.append(name);
        } catch (const Failure&) {
            return {};
        }
    }
    QStringList folders;
    for (const QString& name : names) {
        // 1C writes the names with a closing separator; the folder is what comes before it.
        const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
        // Cutting at the last separator of either kind turns "C:\Bases\Shop\" into
        // "C:\Bases\Shop"; a name without a separator is taken whole.
        const QString folder = cut < 0 ? name : name.left(cut);
        const QString local = runner.underWine() ? runner.wine().prefix().localPath(folder) : folder;
        // A folder with no local path is left out, so the result can be shorter than the list of
        // names.
        if (!local.isEmpty())
            folders.append(local);
    }
    return folders;
}
