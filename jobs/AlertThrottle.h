#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

/// At most one alert letter an hour for each base (group action, archive job); the failures in
/// between are counted and told in the next letter.
class AlertThrottle final
{
public:
    static constexpr qint64 kIntervalSeconds = 3600;

    /// A job of `key` failed at `now`. When a letter is due: the number of failures held back since the
    /// previous letter; std::nullopt when this failure is held back itself.
    std::optional<int> failed(const QString& key, const QDateTime& now);

private:
    struct Entry
    {
        QDateTime lastLetter;
        int heldBack = 0;
    };
    QHash<QString, Entry> m_entries;
};
