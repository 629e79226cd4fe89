#include "jobs/OneSTitle.h"

#include "platform/Failure.h"
#include "platform/RegistryStore.h"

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
    const QString windows
        = QStringLiteral("Software\\1C\\1Cv7\\7.7\\") + title + QStringLiteral("\\Config\\Windows");
    if (!registry.keyExists(windows))
        return;
    try {
        registry.setValue(
            windows, QStringLiteral("Конфигуратор"), QStringLiteral("2,2,-32000,-32002,-1,-1,22,29,790,535"));
    } catch (const Failure&) { }
}
