#pragma once

#include <QIdentityProxyModel>

/// The file dialog's list as a Russian user reads it: sizes in "кБ", the type of a folder or drive in
/// Qt's own Russian words (its catalogue keeps them under an older name), dates as the program writes
/// them everywhere else.
class RussianFileModel final : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
