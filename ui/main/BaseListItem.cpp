#include "ui/main/BaseListItem.h"

#include "platform/RussianDate.h"
#include "store/DbValue.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/ListViewStyle.h"

#include <QBrush>
#include <QDateTime>

BaseListItem::BaseListItem(
    qint32 id, QString name, QVariant lastLoad, QVariant lastUnload, QString path, int row)
    : m_id(id)
    , m_name(std::move(name))
    , m_lastLoad(std::move(lastLoad))
    , m_lastUnload(std::move(lastUnload))
    , m_path(std::move(path))
    , m_row(row)
{
    // The state text the status timer sets: there from the start, so clearing it changes nothing.
    QTreeWidgetItem::setData(ActionsPage::StateColumn, Qt::DisplayRole, QString());
}

QVariant BaseListItem::data(int column, int role) const
{
    if (role == Qt::BackgroundRole)
        return QBrush(ListViewStyle::rowColor(m_row));
    if (column == ActionsPage::StateColumn) {
        if (role == Qt::UserRole)
            return m_id;
        return QTreeWidgetItem::data(column, role);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QTreeWidgetItem::data(column, role);
    switch (column) {
    case ActionsPage::NameColumn:
        return m_name;
    case ActionsPage::LastLoadColumn:
        return dateCell(m_lastLoad, m_lastLoadText);
    case ActionsPage::LastUnloadColumn:
        return dateCell(m_lastUnload, m_lastUnloadText);
    case ActionsPage::PathColumn:
        return m_path;
    default:
        return QTreeWidgetItem::data(column, role);
    }
}

const QString& BaseListItem::dateCell(const QVariant& stored, std::optional<QString>& cache) const
{
    if (!cache)
        cache = dateTimeText(stored);
    return *cache;
}

// Shown as stored: a local time with no zone, the Russian way whatever the machine's locale. Parsing
// the stored text by hand spares a time-zone lookup per cell.
QString BaseListItem::dateTimeText(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    QTime time
        = text.size() > 10 ? QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss.zzz")) : QTime(0, 0);
    if (!time.isValid() && text.size() > 10)
        time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (date.isValid() && time.isValid())
        return RussianDate::date(date) + QLatin1Char(' ') + RussianDate::time(time);
    return RussianDate::dateTime(DbValue::toDateTime(value));
}
