/*
 * A list row that holds the values of one base compactly and makes the display text when the view
 * asks for it. Moment::fromText parses the usual stored form into a date and time, and leaves
 * other texts to fromValue, which keeps them for dateTimeText to interpret at display time. data
 * answers from the members by column and role, and passes the rest to QTreeWidgetItem. The state
 * is the one displayed text that setData changes.
 */
#include "ui/main/BaseListItem.h"

#include "platform/RussianDate.h"
#include "store/DbValue.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/ListViewStyle.h"

#include <QBrush>
#include <QDateTime>

namespace {

// The number the digits at text[from, from + count) give; -1 when one of them is no digit.
int digits(QByteArrayView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return -1;
        // Callers pass at most four digits, so the int cannot overflow.
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

BaseListItem::Moment BaseListItem::Moment::fromText(QByteArrayView text)
{
    // "yyyy-MM-dd HH:mm:ss.zzz", as the program writes it: what dateTimeText reads from that text.
    if (text.size() == 23 && text.at(4) == '-' && text.at(7) == '-' && text.at(10) == ' '
        && text.at(13) == ':' && text.at(16) == ':' && text.at(19) == '.') {
        const int year = digits(text, 0, 4);
        const int month = digits(text, 5, 2);
        const int day = digits(text, 8, 2);
        const int hours = digits(text, 11, 2);
        const int minutes = digits(text, 14, 2);
        const int seconds = digits(text, 17, 2);
        const int milliseconds = digits(text, 20, 3);
        if (year >= 0 && month >= 0 && day >= 0 && hours >= 0 && minutes >= 0 && seconds >= 0
            && milliseconds >= 0) {
            // Digits alone do not make a date: "2024-02-30 10:00:00.000" gets this far, fails the
            // validity check and is kept as text by the fallback below.
            Moment moment { QDate(year, month, day), QTime(hours, minutes, seconds, milliseconds), nullptr };
            if (moment.date.isValid() && moment.time.isValid())
                return moment;
        }
    }
    return fromValue(QString::fromUtf8(text));
}

BaseListItem::Moment BaseListItem::Moment::fromValue(QVariant value)
{
    // A NULL leaves other empty and the date invalid, which shown turns into an empty cell. The
    // unique_ptr makes a Moment movable but not copyable.
    return { QDate(), QTime(), value.isNull() ? nullptr : std::make_unique<QVariant>(std::move(value)) };
}

QString BaseListItem::Moment::shown() const
{
    // A valid date implies a valid time, since fromText checks both before it fills them.
    if (date.isValid())
        return RussianDate::dateTime(date, time);
    return other ? dateTimeText(*other) : QString();
}

BaseListItem::BaseListItem(qint32 id, QString name, Moment lastLoad, Moment lastUnload, QString path)
    : m_id(id)
    , m_name(std::move(name))
    , m_path(std::move(path))
    , m_lastLoad(std::move(lastLoad))
    , m_lastUnload(std::move(lastUnload))
{ }

QVariant BaseListItem::data(int column, int role) const
{
    // Answered for each column, so the stripe runs across the whole row. setRow sends no change
    // signal of its own.
    if (role == Qt::BackgroundRole)
        return QBrush(ListViewStyle::rowColor(m_row));
    if (column == ActionsPage::StateColumn) {
        // The id travels in the UserRole of the state column, so code that has only the item can
        // still find its base.
        if (role == Qt::UserRole)
            return m_id;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_state;
        return QTreeWidgetItem::data(column, role);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QTreeWidgetItem::data(column, role);
    switch (column) {
    case ActionsPage::NameColumn:
        return m_name;
    case ActionsPage::LastLoadColumn:
        return m_lastLoad.shown();
    case ActionsPage::LastUnloadColumn:
        return m_lastUnload.shown();
    case ActionsPage::PathColumn:
        return m_path;
    default:
        return QTreeWidgetItem::data(column, role);
    }
}

void BaseListItem::setData(int column, int role, const QVariant& value)
{
    // Text set on the name, date or path column goes to the item's own store, but data keeps
    // showing the members.
    if (column != ActionsPage::StateColumn || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    // Clearing an empty state changes nothing, so the status timer repaints no row for it.
    const QString text = value.toString();
    if (text == m_state)
        return;
    m_state = text;
    // The text bypasses the item's own store, so the view has to be told here; otherwise the old
    // state would stay on screen.
    emitDataChanged();
}

// Shown as stored: a local time with no zone, the Russian way whatever the machine's locale. Parsing
// the stored text by hand spares a time-zone lookup per cell.
QString BaseListItem::dateTimeText(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    // A date without a time counts as midnight. The character at position 10 is skipped unchecked,
    // so a space and a "T" both work.
    QTime time
        = text.size() > 10 ? QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss.zzz")) : QTime(0, 0);
    // Second try for times without milliseconds, such as "08:30:00".
    if (!time.isValid() && text.size() > 10)
        time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (date.isValid() && time.isValid())
        return RussianDate::dateTime(date, time);
    return RussianDate::dateTime(DbValue::toDateTime(value));
}
