#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QTime>
#include <QTreeWidgetItem>
#include <QVariant>

#include <memory>

/// A row of RBDLV that keeps the values of its base as they were read and formats a cell only when
/// the view asks for it, so a list of thousands of bases fills at once and only the rows in sight
/// have their dates formatted (each time they are drawn: a few rows, and no memory kept for the
/// others). The state column is set from outside like any item's text.
class BaseListItem final : public QTreeWidgetItem
{
public:
    /// A stored date-time as the item keeps it: the usual text form as its date and time, which
    /// take no memory of their own, anything else as read.
    struct Moment
    {
        QDate date;
        QTime time;
        std::unique_ptr<QVariant> other;

        /// text: the value as stored, in UTF-8.
        static Moment fromText(QByteArrayView text);
        static Moment fromValue(QVariant value);
        QString shown() const;
    };

    BaseListItem(qint32 id, QString name, Moment lastLoad, Moment lastUnload, QString path);

    qint32 id() const { return m_id; }
    const QString& name() const { return m_name; }
    /// The item's place in the list, which decides its stripe.
    void setRow(int row) { m_row = row; }

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

    /// A stored date-time as the list shows it; empty for NULL and for what is no date-time.
    static QString dateTimeText(const QVariant& stored);

private:
    qint32 m_id;
    int m_row = 0;
    QString m_name;
    QString m_path;
    // The state text lives here rather than in the item's own store, which would take two blocks
    // of memory for every row at the fill.
    QString m_state;
    Moment m_lastLoad;
    Moment m_lastUnload;
};
