#include "ui/exchange/FileDialog.h"

#include "ui/exchange/RussianFileModel.h"

#include <QFileDialog>

void FileDialog::setUp(QFileDialog& dialog)
{
    // A desktop's own dialog would speak the desktop's language, which on a server is often English.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new RussianFileModel(&dialog));
}

QString FileDialog::folder(QWidget* parent, const QString& caption, const QString& start)
{
    QFileDialog dialog(parent, caption, start);
    setUp(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString FileDialog::openFile(
    QWidget* parent, const QString& caption, const QString& start, const QStringList& filters)
{
    QFileDialog dialog(parent, caption);
    setUp(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    if (!start.isEmpty())
        dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
