/*
 * Gives a test a main window on a temporary program folder and lets it see which jobs that window
 * asks for. open() hands a RecordingHost over to TMainForm and keeps a plain pointer to it, so
 * host and its calls can be used only after open(). The static helpers read the database and the
 * list widgets directly, so a test can compare what is stored with what is shown.
 */
#include "tests/ui_main/FormFixture.h"

#include "store/Database.h"
#include "ui/main/TMainForm.h"

#include <QTreeWidget>

void RecordingHost::startLoad(qint32 baseId, qint32 entryId)
{
    calls.append(QStringLiteral("load %1 %2").arg(baseId).arg(entryId));
}

void RecordingHost::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    calls.append(QStringLiteral("unload %1 %2 %3").arg(baseId).arg(onlyIfLoaded).arg(entryId));
}

void RecordingHost::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    calls.append(QStringLiteral("loadunload %1 %2 %3").arg(baseId).arg(onlyIfLoaded).arg(entryId));
}

void RecordingHost::startAll(int mode)
{
    calls.append(QStringLiteral("all %1").arg(mode));
}

void RecordingHost::startGroupAction(qint32 id)
{
    calls.append(QStringLiteral("gd %1").arg(id));
    MainJobHost::startGroupAction(id);
}

// unitFolder is built from folder, so folder has to stay the earlier of the two members.
FormFixture::FormFixture()
    : unitFolder(folder.root() + QStringLiteral("/units"))
{
    // The window updates the service unit when it saves: never in the machine's own folder.
    qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(unitFolder));
}

FormFixture::~FormFixture()
{
    // The window is destroyed here and not with the members, because those go only after this
    // body, when the variable would already be unset.
    form.reset();
    qunsetenv("MERIDEX_UNIT_DIR");
}

TMainForm& FormFixture::open(bool service)
{
    // The old window goes before the new one is built, so two never share the database; host
    // dangles until it is set again below.
    form.reset();
    auto recording = std::make_unique<RecordingHost>();
    // Taken before the move, after which recording is empty. The pointer is good for as long as
    // the window keeps its host.
    host = recording.get();
    form = std::make_unique<TMainForm>(
        service ? TMainForm::Mode::Service : TMainForm::Mode::Program, std::move(recording));
    return *form;
}

qint32 FormFixture::addBase(const QString& name, const QVariantMap& columns)
{
    QStringList names { QStringLiteral("`Name`") };
    QStringList placeholders { QStringLiteral(":Name") };
    QVariantMap values = columns;
    values.insert(QStringLiteral("Name"), name);
    // With a column `Path` the statement becomes INSERT INTO `bases` (`Name`, `Path`) VALUES
    // (:Name, :Path). Name is already in both lists, so columns must not contain it as well.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
        placeholders.append(QLatin1Char(':') + it.key());
    }
    Database::run(QStringLiteral("INSERT INTO `bases` (%1) VALUES (%2)")
                      .arg(names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))),
        values);
    return value(QStringLiteral("SELECT MAX(`ID`) FROM `bases`")).toInt();
}

QVariant FormFixture::value(const QString& sql)
{
    QSqlQuery query = Database::run(sql);
    // The first column of the first row. Without a row the result is an invalid QVariant, which
    // toInt() turns into 0.
    return query.next() ? query.value(0) : QVariant();
}

QStringList FormFixture::names(const QTreeWidget* list, int column)
{
    QStringList names;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        names.append(list->topLevelItem(row)->text(column));
    return names;
}

QString FormFixture::selectedName(const QTreeWidget* list, int column)
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // No selection and several selected rows both give an empty string.
    return selected.size() == 1 ? selected.first()->text(column) : QString();
}
