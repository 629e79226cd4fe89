#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// Our stand-in for the current user's registry hive: keys such as "Software\1C\1Cv7\7.7\Titles"
/// holding named text values, compared without regard to case like the registry. Kept in a JSON file
/// in the program folder; every change is saved atomically. Safe to use from any thread.
class RegistryStore final
{
public:
    /// The default file is "registry.json" in the program folder.
    RegistryStore();
    explicit RegistryStore(QString filePath);

    bool keyExists(const QString& key) const;
    void createKey(const QString& key);
    std::optional<QString> value(const QString& key, const QString& name) const;
    /// Creates the key when missing. Throws Failure when the file cannot be written.
    void setValue(const QString& key, const QString& name, const QString& data);
    void removeValue(const QString& key, const QString& name);
    /// Value names of a key in stored order (empty when the key is missing).
    QStringList valueNames(const QString& key) const;

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
