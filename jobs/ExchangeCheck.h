#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

/// /CHECK <hours>: the verdict of a monitoring check (Nagios plugin convention) on the scheduled
/// exchange, from the settings database alone, so it answers whether the program runs or not.
class ExchangeCheck final
{
public:
    enum Status : int
    {
        Ok = 0,
        Warning = 1, ///< the last load or the last unload of some base failed
        Critical = 2, ///< some base has had no successful load or unload within the hours
        Unknown = 3, ///< the settings database cannot be read
    };

    /// A base with AutoExchange 1.
    struct Base
    {
        QString name;
        QDateTime lastDone; ///< the later of the last successful load and unload; invalid: never
        /// The last load or the last unload failed.
        bool lastFailed = false;
    };

    struct Verdict
    {
        int status = Unknown;
        QString line; ///< one line, without its line end
    };

    /// bases in name order.
    static Verdict judge(const QList<Base>& bases, const QDateTime& now, int hours);
    /// Reads the database file at path, never creating or changing it, and judges.
    static Verdict run(const QString& path, const QDateTime& now, int hours);
    /// "база", "базы" or "баз" after the number.
    static QString basesWord(qsizetype count);

private:
    static QList<Base> scheduledBases();
};
