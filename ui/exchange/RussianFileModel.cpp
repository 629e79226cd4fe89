#include "ui/exchange/RussianFileModel.h"

#include "platform/RussianDate.h"

#include <QCoreApplication>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The columns of QFileSystemModel.
enum Column
{
    SizeColumn = 1,
    TypeColumn = 2,
    DateColumn = 3,
};

} // namespace

QVariant RussianFileModel::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files)
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
    case SizeColumn:
        if (files->isDir(source))
            return QString();
        return QLocale(QLocale::Russian, QLocale::Russia)
            .formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
    case TypeColumn: {
        // "Folder", "Drive", "Alias": Qt's words for what has no type of its own.
        const QString type = files->type(source);
        return QCoreApplication::translate("QFileDialog", type.toUtf8().constData());
    }
    case DateColumn:
        return RussianDate::dateTime(files->lastModified(source));
    default:
        return QIdentityProxyModel::data(index, role);
    }
}
