#pragma once

#include <QString>
#include <QTreeWidgetItem>
#include <QVariant>

#include <optional>

/// A row of RBDLV that keeps the values of its base as they were read and formats a cell only when
/// the view asks for it, so a list of thousands of bases fills at once and only the rows in sight
/// have their dates formatted. The state column is set from outside like any item's text.
class BaseListItem final : public QTreeWidgetItem
{
public:
    /// row: the item's place in the list, which decides its stripe.
    BaseListItem(qint32 id, QString name, QVariant lastLoad, QVariant lastUnload, QString path, int row);

    qint32 id() const { return m_id; }
    QVariant data(int column, int role) const override;

    /// A stored date-time as the list shows it; empty for NULL and for what is no date-time.
    static QString dateTimeText(const QVariant& stored);

private:
    const QString& dateCell(const QVariant& stored, std::optional<QString>& cache) const;

    qint32 m_id;
    QString m_name;
    QVariant m_lastLoad;
    QVariant m_lastUnload;
    QString m_path;
    int m_row;
    mutable std::optional<QString> m_lastLoadText;
    mutable std::optional<QString> m_lastUnloadText;
};
