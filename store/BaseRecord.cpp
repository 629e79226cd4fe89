#include "store/BaseRecord.h"

#include "platform/Failure.h"
#include "platform/PasswordProtector.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QDir>
#include <QSqlField>

namespace {

// How a column is stored and how it maps onto the record.
enum class Form
{
    Text,
    Password,
    YesNo,
    YN,
    Integer,
};

// Exactly one of the three member pointers is set, the one that matches form. The switches below
// pick the pointer by form, and using a null one is undefined behaviour, so build entries with the
// helpers that follow.
struct Column
{
    const char* name;
    Form form;
    QString BaseRecord::*text = nullptr;
    bool BaseRecord::*flag = nullptr;
    int BaseRecord::*number = nullptr;
    /// What a NULL of an Integer column reads as.
    int nullNumber = 0;
};

Column text(const char* name, QString BaseRecord::*member)
{
    return Column { name, Form::Text, member, nullptr, nullptr };
}

Column password(const char* name, QString BaseRecord::*member)
{
    return Column { name, Form::Password, member, nullptr, nullptr };
}

Column yesNo(const char* name, bool BaseRecord::*member)
{
    return Column { name, Form::YesNo, nullptr, member, nullptr };
}

// Also a bool, but stored in another notation than yesNo(): this form goes through DbValue::isOn
// and yn, the other through isYes and yes. The choice must match what the column holds.
Column yn(const char* name, bool BaseRecord::*member)
{
    return Column { name, Form::YN, nullptr, member, nullptr };
}

Column integer(const char* name, int BaseRecord::*member, int nullNumber = 0)
{
    return Column { name, Form::Integer, nullptr, nullptr, member, nullNumber };
}

const QList<Column>& columns()
{
    static const QList<Column> list {
        text("Name", &BaseRecord::name),
        yesNo("AutoConn", &BaseRecord::autoConn),
        text("AutoConnName", &BaseRecord::autoConnName),
        text("ConnLogin", &BaseRecord::connLogin),
        password("ConnPsw", &BaseRecord::connPsw),
        yesNo("AutoDisConn", &BaseRecord::autoDisConn),
        text("AutoDisConnName", &BaseRecord::autoDisConnName),
        text("OneSPath", &BaseRecord::oneSPath),
        text("OneSLogin", &BaseRecord::oneSLogin),
        password("OneSPsw", &BaseRecord::oneSPsw),
        integer("SendMailFTP", &BaseRecord::sendMailFTP),
        text("SendHeader", &BaseRecord::sendHeader),
        text("SendEmail", &BaseRecord::sendEmail),
        text("SendSMTP", &BaseRecord::sendSMTP),
        text("SendPort", &BaseRecord::sendPort),
        yesNo("SendAuth", &BaseRecord::sendAuth),
        text("SendLogin", &BaseRecord::sendLogin),
        password("SendPsw", &BaseRecord::sendPsw),
        text("SendFile", &BaseRecord::sendFile),
        text("SendFTPHost", &BaseRecord::sendFTPHost),
        text("SendFTPLogin", &BaseRecord::sendFTPLogin),
        password("SendFTPPsw", &BaseRecord::sendFTPPsw),
        text("SendFTPFile", &BaseRecord::sendFTPFile),
        integer("RecMailFTP", &BaseRecord::recMailFTP),
        text("RecPOP", &BaseRecord::recPOP),
        text("RecPort", &BaseRecord::recPort),
        text("RecLogin", &BaseRecord::recLogin),
        password("RecPsw", &BaseRecord::recPsw),
        text("RecHeader", &BaseRecord::recHeader),
        text("RecDir", &BaseRecord::recDir),
        yesNo("RecDelFile", &BaseRecord::recDelFile),
        integer("RecOld", &BaseRecord::recOld),
        text("RecFTPHost", &BaseRecord::recFTPHost),
        text("RecFtpLogin", &BaseRecord::recFtpLogin),
        password("RecFTPPsw", &BaseRecord::recFTPPsw),
        text("RecFTPFile", &BaseRecord::recFTPFile),
        integer("AutoExchange", &BaseRecord::autoExchange),
        integer("RecFTPProxyType", &BaseRecord::recFTPProxyType),
        text("RecFTPProxyHost", &BaseRecord::recFTPProxyHost),
        text("RecFTPProxyPort", &BaseRecord::recFTPProxyPort),
        text("RecFTPProxyUser", &BaseRecord::recFTPProxyUser),
        password("RecFTPProxyPsw", &BaseRecord::recFTPProxyPsw),
        yn("RecMono", &BaseRecord::recMono),
        integer("SendFTPProxyType", &BaseRecord::sendFTPProxyType),
        text("SendFTPProxyHost", &BaseRecord::sendFTPProxyHost),
        text("SendFTPProxyPort", &BaseRecord::sendFTPProxyPort),
        text("SendFTPProxyUser", &BaseRecord::sendFTPProxyUser),
        password("SendFTPProxyPsw", &BaseRecord::sendFTPProxyPsw),
        text("BaseCode", &BaseRecord::baseCode),
        yesNo("SendTLS", &BaseRecord::sendTLS),
        text("RecLocalFilename", &BaseRecord::recLocalFilename),
        text("SendLocalFilename", &BaseRecord::sendLocalFilename),
        text("RecFTPPort", &BaseRecord::recFTPPort),
        text("SendFTPPort", &BaseRecord::sendFTPPort),
        integer("OneSTimeout", &BaseRecord::oneSTimeout),
        yn("InjSend", &BaseRecord::injSend),
        text("InjSendPath", &BaseRecord::injSendPath),
        text("InjSendMask", &BaseRecord::injSendMask),
        // A NULL kind of embedding is as unknown as a kind out of range.
        integer("InjSendType", &BaseRecord::injSendType, -1),
        text("InjSendExc", &BaseRecord::injSendExc),
        yn("InjRec", &BaseRecord::injRec),
        text("InjRecPath", &BaseRecord::injRecPath),
        text("InjRecExc", &BaseRecord::injRecExc),
        yn("RecHardFreeUsers", &BaseRecord::recHardFreeUsers),
        yn("RecCheckOldFile", &BaseRecord::recCheckOldFile),
        integer("RecTLS", &BaseRecord::recTLS),
        yesNo("SendStartTLS", &BaseRecord::sendStartTLS),
        yn("RecFTPPassive", &BaseRecord::recFTPPassive),
        yn("SendFTPPassive", &BaseRecord::sendFTPPassive),
        integer("RecFTPTLS", &BaseRecord::recFTPTLS),
        integer("SendFTPTLS", &BaseRecord::sendFTPTLS),
    };
    return list;
}

// With all set, the form passed in is ignored and every column is named.
QStringList namesOf(Form only, bool all)
{
    QStringList names;
    for (const Column& column : columns()) {
        if (all || column.form == only)
            names.append(QString::fromLatin1(column.name));
    }
    return names;
}

// Goes through text, so numbers and numeric strings are both accepted: " 12 " gives 12, while ""
// or "12a" gives the fallback.
int toInt(const QVariant& value, int fallback)
{
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : fallback;
}

// A null QString is bound as NULL; an empty field is stored as the empty text it is.
QString notNull(const QString& text)
{
    // QStringLiteral("") is empty but not null, and that difference decides between '' and NULL in
    // the database.
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

const QStringList& BaseRecord::editedColumns()
{
    static const QStringList names = namesOf(Form::Text, true);
    return names;
}

const QStringList& BaseRecord::passwordColumns()
{
    static const QStringList names = namesOf(Form::Password, false);
    return names;
}

BaseRecord BaseRecord::newBase()
{
    // "c:\" of the shipped program is the user's home folder here.
    const QString home = QDir::homePath() + QLatin1Char('/');
    BaseRecord record;
    record.name = QStringLiteral("Новый обмен");
    record.sendPort = QStringLiteral("25");
    record.recPort = QStringLiteral("110");
    record.recFTPProxyPort = QStringLiteral("8080");
    record.sendFTPProxyPort = QStringLiteral("8080");
    record.recFTPPort = QStringLiteral("21");
    record.sendFTPPort = QStringLiteral("21");
    record.injSendPath = home;
    record.injSendMask = QStringLiteral("*.*");
    record.injRecPath = home;
    // Most sites sit behind NAT or a firewall that takes no connection from the server.
    record.recFTPPassive = true;
    record.sendFTPPassive = true;
    return record;
}

BaseRecord BaseRecord::fromRecord(const QSqlRecord& row)
{
    BaseRecord record = newBase();
    record.id = row.value(QStringLiteral("ID")).toInt();
    for (const Column& column : columns()) {
        const QString name = QString::fromLatin1(column.name);
        const int index = row.indexOf(name);
        // An absent column keeps its value from newBase(). A present column holding NULL does not:
        // a NULL SendPort reads as empty, not as "25".
        if (index < 0)
            continue;
        const QVariant value = row.value(index);
        switch (column.form) {
        case Form::Text:
            record.*column.text = value.toString();
            break;
        case Form::Password:
            try {
                record.*column.text = PasswordProtector::unprotect(value.toString());
            } catch (const Failure&) {
                // One password that cannot be opened does not stop the row from loading. It reads
                // as empty and its column name is noted in damagedPasswords.
                record.*column.text = QString();
                record.damagedPasswords.append(name);
            }
            break;
        case Form::YesNo:
            record.*column.flag = DbValue::isYes(value);
            break;
        case Form::YN:
            record.*column.flag = DbValue::isOn(value);
            break;
        case Form::Integer:
            // NULL and unreadable text differ: for InjSendType a NULL gives -1, while "abc" leaves
            // the number newBase() had set.
            record.*column.number = value.isNull() ? column.nullNumber : toInt(value, record.*column.number);
            break;
        }
    }
    record.lastDoRead = DbValue::toDateTime(row.value(QStringLiteral("LastDoRead")));
    record.lastDoWrite = DbValue::toDateTime(row.value(QStringLiteral("LastDoWrite")));
    record.lastDo = DbValue::toDateTime(row.value(QStringLiteral("LastDo")));
    record.lastRecDate = DbValue::toDateTime(row.value(QStringLiteral("LastRecDate")));
    return record;
}

// Gives nullopt when no row has this ID, and stored is then left untouched. Otherwise stored is
// emptied and filled with the raw column values, passwords still in their stored form, for
// keepUnchanged() to use later.
std::optional<BaseRecord> BaseRecord::read(qint32 id, QVariantMap* stored)
{
    QSqlQuery query
        = Database::run(QStringLiteral("SELECT * FROM `Bases` WHERE `ID`=") + QString::number(id));
    if (!query.next())
        return std::nullopt;
    const QSqlRecord row = query.record();
    if (stored) {
        stored->clear();
        for (const QString& column : editedColumns())
            stored->insert(column, row.value(column));
    }
    return fromRecord(row);
}

// Expects parameters to be filled by toParameters() already, since insert() replaces the value
// under the same name. An unedited NULL text thus stays NULL instead of becoming '', and a
// password that could not be opened, empty both in loaded and here, keeps its stored form instead
// of being overwritten by an empty one. Flags and numbers are not restored: a NULL InjSendType was
// read as -1 and is written as -1.
void BaseRecord::keepUnchanged(
    const BaseRecord& loaded, const QVariantMap& stored, QVariantMap& parameters) const
{
    for (const Column& column : columns()) {
        if (column.form != Form::Text && column.form != Form::Password)
            continue;
        const QString name = QString::fromLatin1(column.name);
        const auto found = stored.constFind(name);
        // Null and empty QStrings compare equal, so a field that was NULL and is still blank
        // counts as unchanged.
        if (found == stored.cend() || this->*column.text != loaded.*column.text)
            continue;
        // A non-empty password stored in clear is not put back, even when unedited. The protected
        // form from toParameters() stays in parameters, so saving the record converts it.
        if (column.form == Form::Password && !found->isNull()
            && !PasswordProtector::isProtected(found->toString()) && !found->toString().isEmpty())
            continue;
        parameters.insert(name, *found);
    }
}

// Yields a value for every column of the table, changed or not, keyed by column name.
QVariantMap BaseRecord::toParameters() const
{
    QVariantMap parameters;
    for (const Column& column : columns()) {
        const QString name = QString::fromLatin1(column.name);
        switch (column.form) {
        case Form::Text:
            parameters.insert(name, notNull(this->*column.text));
            break;
        case Form::Password:
            // protect() runs on the clear text held in memory, so the clear password itself does
            // not enter the map here.
            parameters.insert(name, notNull(PasswordProtector::protect(this->*column.text)));
            break;
        case Form::YesNo:
            parameters.insert(name, DbValue::yes(this->*column.flag));
            break;
        case Form::YN:
            parameters.insert(name, DbValue::yn(this->*column.flag));
            break;
        case Form::Integer:
            parameters.insert(name, this->*column.number);
            break;
        }
    }
    return parameters;
}
