#pragma once

#include "tests/support/MessageAnswerer.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/main/MainJobHost.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QTreeWidget;
class TMainForm;

/// A job host that records which start entry point was called with what, instead of starting jobs.
class RecordingHost final : public MainJobHost
{
public:
    void startLoad(qint32 baseId, qint32 entryId) override;
    void startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startAll(int mode) override;
    /// Records "gd <id>", then starts the real executor.
    void startGroupAction(qint32 id) override;

    QStringList calls;
};

/// One test's world: its program folder and unit folder, the message answerer, and a main window on
/// the settings database there.
struct FormFixture
{
    FormFixture();
    ~FormFixture();

    /// A fresh window (closing the previous one), as at a new start.
    TMainForm& open(bool service = false);

    /// Adds a row to `bases`; returns its id.
    static qint32 addBase(const QString& name, const QVariantMap& columns = {});
    static QVariant value(const QString& sql);
    /// Names of the rows of a list, in order.
    static QStringList names(const QTreeWidget* list, int column = 1);
    static QString selectedName(const QTreeWidget* list, int column = 1);

    TempProgramFolder folder;
    QString unitFolder;
    MessageAnswerer answers;
    std::unique_ptr<TMainForm> form;
    RecordingHost* host = nullptr;
};
