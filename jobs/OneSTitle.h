#pragma once

#include <QString>

#include <functional>

/// Makes sure 1C lists a base folder in its Titles key before a batch run, as 1C refuses to open a
/// base it does not list.
class OneSTitle final
{
public:
    static QString titlesKey();
    /// The value name of a base folder: the folder followed by the native separator "/".
    static QString valueName(const QString& basePath);
    /// The title given to a folder 1C does not list yet: the path with every separator ("/" and
    /// "\"), which would split the title's own key, turned into "_".
    static QString newTitle(const QString& basePath);

    /// Looks the folder up and adds it when missing (calling onNewBase first); with minimizeConfigurator
    /// sets the configurator's window placement of an existing title to minimised. Registry write
    /// failures are not reported.
    static void ensure(
        const QString& basePath, bool minimizeConfigurator, const std::function<void()>& onNewBase);
};
