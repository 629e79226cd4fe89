#include "ui/main/BaseListRead.h"

#include "platform/NameOrder.h"
#include "store/RowReader.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace {

// Fewer ids than this to a run would cost more in statements than sharing them saves.
constexpr quint64 kLeastRunWidth = 256;

} // namespace

BaseListRead::BaseListRead(int runs)
    : m_most(std::max(1, runs))
{
    if (m_most == 1) {
        m_planned = true;
        m_runs.resize(1);
    }
}

void BaseListRead::plan(sqlite3* handle)
{
    m_planned = true;
    RowReader span(QStringLiteral("SELECT MIN(`ID`), MAX(`ID`) FROM `Bases`"), handle);
    if (!span.next() || !span.value(0).isValid() || !span.value(1).isValid())
        return;
    m_first = span.integer(0);
    // Unsigned, so that no span of 64-bit ids overflows.
    const quint64 range = quint64(span.integer(1)) - quint64(m_first);
    const quint64 runs = std::min(quint64(m_most), range / kLeastRunWidth + 1);
    m_width = range / runs;
    m_runs.resize(size_t(runs));
}

void BaseListRead::take(sqlite3* handle)
{
    std::unique_lock lock(m_mutex);
    ++m_readers;
    try {
        if (!m_planned)
            plan(handle);
        while (!m_closed && !m_failure && m_next < m_runs.size()) {
            const size_t index = m_next++;
            lock.unlock();
            read(index, m_runs[index], handle);
            lock.lock();
        }
    } catch (...) {
        if (!lock.owns_lock())
            lock.lock();
        if (!m_failure)
            m_failure = std::current_exception();
    }
    --m_readers;
    lock.unlock();
    m_idle.notify_all();
}

void BaseListRead::read(size_t index, Run& run, sqlite3* handle) const
{
    QString sql = QStringLiteral("SELECT `ID`, `Name`, `OneSPath`, `LastDoRead`, `LastDoWrite` FROM `Bases`");
    if (m_most > 1) {
        const auto bound = [this](size_t part) { return qint64(quint64(m_first) + m_width * quint64(part)); };
        sql += QStringLiteral(" WHERE `ID` >= %1").arg(bound(index));
        if (index + 1 < m_runs.size())
            sql += QStringLiteral(" AND `ID` < %1").arg(bound(index + 1));
    }
    sql += QStringLiteral(" ORDER BY `ID`");
    RowReader query(sql, handle);
    // The dates are formatted when a row comes into sight.
    const auto moment = [&query](int column) {
        const std::optional<QByteArrayView> text = query.utf8(column);
        return text ? BaseListItem::Moment::fromText(*text)
                    : BaseListItem::Moment::fromValue(query.value(column));
    };
    // The names' keys share one buffer: with thousands of bases, the memory that start-up touches
    // costs more than the comparisons.
    while (query.next()) {
        QString name = query.text(1);
        const size_t keyStart = run.keys.size();
        NameOrder::appendSortKey(name, run.keys);
        run.places.push_back({ quint32(keyStart), quint32(run.keys.size() - keyStart) });
        run.made.push_back(std::make_unique<BaseListItem>(
            qint32(query.integer(0)), std::move(name), moment(3), moment(4), query.text(2)));
    }
}

ActionsPage::BaseRows BaseListRead::rows()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_readers == 0; });
    m_closed = true;

    // The runs in the order of their ids, as one read of the table gives them.
    std::vector<std::unique_ptr<BaseListItem>*> made;
    std::vector<std::string_view> keys;
    for (Run& run : m_runs) {
        for (size_t i = 0; i < run.made.size(); ++i) {
            made.push_back(&run.made[i]);
            keys.push_back(std::string_view(run.keys).substr(run.places[i].keyStart, run.places[i].keySize));
        }
    }
    // Sorted here rather than by the name collation in SQLite, which converts both names for every
    // comparison; the table's own order decides between equal names, as SQLite's sort does.
    std::vector<quint32> order(made.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&made, &keys](quint32 a, quint32 b) {
        const int byKey = keys[a].compare(keys[b]);
        return byKey != 0 ? byKey < 0 : (*made[a])->name().compare((*made[b])->name(), Qt::CaseSensitive) < 0;
    });

    ActionsPage::BaseRows rows;
    rows.failure = m_failure;
    rows.items.reserve(made.size());
    for (const quint32 place : order)
        rows.items.push_back(std::move(*made[place]));
    m_runs.clear();
    return rows;
}
