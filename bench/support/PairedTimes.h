#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

/// Measurements of the program and its reference taken in turn, pair by pair, so that a busy
/// machine slows both alike; printed as medians and the ratio of the medians.
class PairedTimes final
{
public:
    /// Runs `ours` and then `reference` once per pair; each returns its measurement (seconds, or
    /// any other figure), or a negative number when it failed.
    void measure(const QString& name, int pairs, const std::function<double()>& ours,
        const std::function<double()>& reference);
    /// Adds one pair's figures of name as measured elsewhere.
    void add(const QString& name, double ours, double reference);

    /// One line per name: median of ours, median of the reference, ratio ours / reference.
    void print(const QString& title, const QString& unit, double scale = 1.0) const;

    static double median(QList<double> values);

private:
    struct Pairs
    {
        QList<double> ours;
        QList<double> reference;
    };
    QList<QString> m_order;
    QMap<QString, Pairs> m_pairs;
};
