/*
 * Collects figures in pairs under a name and prints their medians. measure() feeds add(), which
 * outside callers can use too, and print() lists the names in the order they were first added.
 */
#include "bench/support/PairedTimes.h"

#include <algorithm>
#include <cstdio>

void PairedTimes::measure(const QString& name, int pairs, const std::function<double()>& ours,
    const std::function<double()>& reference)
{
    for (int i = 0; i < pairs; ++i) {
        const double a = ours();
        const double b = reference();
        // Both figures are dropped when either run failed, so the two lists of a name stay equally
        // long.
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "%s: a run failed, pair %d left out\n", qPrintable(name), i + 1);
            continue;
        }
        add(name, a, b);
    }
}

void PairedTimes::add(const QString& name, double ours, double reference)
{
    // The map sorts by name, so m_order keeps the order of arrival.
    if (!m_pairs.contains(name))
        m_order.append(name);
    m_pairs[name].ours.append(ours);
    m_pairs[name].reference.append(reference);
}

void PairedTimes::print(const QString& title, const QString& unit, double scale) const
{
    std::printf("\n%-40s %8s %12s %12s %8s\n", qPrintable(title), "pairs",
        qPrintable(QStringLiteral("ours ") + unit), qPrintable(QStringLiteral("ref. ") + unit), "ratio");
    for (const QString& name : m_order) {
        const Pairs& p = m_pairs[name];
        // The scale changes the printed figures but cancels out in the ratio: 0.002 s and 0.004 s
        // at 1000 print 2.000, 4.000 and 0.50.
        const double ours = median(p.ours) * scale;
        const double reference = median(p.reference) * scale;
        std::printf("%-40s %8lld %12.3f %12.3f %8.2f\n", qPrintable(name),
            static_cast<long long>(p.ours.size()), ours, reference, reference > 0 ? ours / reference : 0.0);
    }
}

double PairedTimes::median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
