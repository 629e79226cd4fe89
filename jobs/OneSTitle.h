#pragma once

#include "store/AppSettings.h"

class OneSRunner;

#include <QString>
#include <QStringList>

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

    /// ensure() for the 1C of options: natively as above; for a Windows 1C in its Wine prefix's
    /// registry, where the value name is the Windows path of the folder followed by "\". Under Wine
    /// throws Failure when Wine cannot be run, before anything has been written.
    static void ensure(
        const MainOptions& options, const QString& basePath, const std::function<void()>& onNewBase);
    /// The same for the 1C that runner starts, preparing its Wine prefix once for the whole job.
    static void ensure(const OneSRunner& runner, bool minimizeConfigurator, const QString& basePath,
        const std::function<void()>& onNewBase);
    /// The folders of the bases the 1C of options lists, as local paths (each value name up to its
    /// last separator); empty when none can be read.
    static QStringList baseFolders(const MainOptions& options);
};
