/*
 * Keeps named text values under keys in one JSON file. Each lookup or change takes the shared
 * mutex, loads the whole file afresh and works on that copy; a change then writes the whole file
 * back before the lock is released. Nothing is cached between calls, so two stores on the same
 * path see each other's changes.
 */
#include "platform/RegistryStore.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {

// One lock for all stores of the process: jobs on several threads touch the same file.
QMutex g_mutex;

// Gives a key its one stored form: "/Software/1C/" becomes "Software\1C". Separators doubled in
// the middle stay as they are.
QString normalKey(const QString& key)
{
    QString k = key;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k;
}

// The file holds {"keys": [{"name": ..., "values": [[name, data], ...]}, ...]} so that the stored
// spelling and order survive.
struct Hive
{
    QJsonArray keys;

    int findKey(const QString& key) const
    {
        // Only the wanted key is normalized here, because ensureKey() already stored the names in
        // that form.
        const QString wanted = normalKey(key);
        for (int i = 0; i < keys.size(); ++i) {
            if (keys.at(i)
                    .toObject()
                    .value(QLatin1String("name"))
                    .toString()
                    .compare(wanted, Qt::CaseInsensitive)
                == 0)
                return i;
        }
        return -1;
    }

    static int findValue(const QJsonArray& values, const QString& name)
    {
        for (int i = 0; i < values.size(); ++i) {
            // Element 0 of a pair is the name, element 1 the data.
            if (values.at(i).toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

Hive load(const QString& path)
{
    QFile file(path);
    // A file that does not exist yet reads as an empty hive, so the first change creates it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return Hive { doc.object().value(QLatin1String("keys")).toArray() };
}

void save(const QString& path, const Hive& hive)
{
    QJsonObject root;
    root.insert(QLatin1String("keys"), hive.keys);
    // Rethrown so that the message names the file as well as the reason.
    try {
        AtomicFile::replace(path, QJsonDocument(root).toJson());
    } catch (const Failure& reason) {
        throw Failure(QStringLiteral("Не удается записать файл %1: %2").arg(path, reason.text()));
    }
}

// Returns the index of the key, adding it at the end when missing, so the indexes of other keys
// stay valid. It changes only the hive in memory; the caller must save().
int ensureKey(Hive& hive, const QString& key)
{
    int index = hive.findKey(key);
    if (index < 0) {
        QJsonObject entry;
        entry.insert(QLatin1String("name"), normalKey(key));
        entry.insert(QLatin1String("values"), QJsonArray());
        hive.keys.append(entry);
        index = int(hive.keys.size()) - 1;
    }
    return index;
}

} // namespace

RegistryStore::RegistryStore()
    : RegistryStore(ProgramFolder::file(QStringLiteral("registry.json")))
{ }

RegistryStore::RegistryStore(QString filePath)
    : m_filePath(std::move(filePath))
{ }

bool RegistryStore::keyExists(const QString& key) const
{
    QMutexLocker lock(&g_mutex);
    return load(m_filePath).findKey(key) >= 0;
}

void RegistryStore::createKey(const QString& key)
{
    QMutexLocker lock(&g_mutex);
    Hive hive = load(m_filePath);
    // An existing key returns before save(), so the file is not rewritten for nothing.
    if (hive.findKey(key) >= 0)
        return;
    ensureKey(hive, key);
    save(m_filePath, hive);
}

std::optional<QString> RegistryStore::value(const QString& key, const QString& name) const
{
    QMutexLocker lock(&g_mutex);
    const Hive hive = load(m_filePath);
    const int k = hive.findKey(key);
    if (k < 0)
        return std::nullopt;
    const QJsonArray values = hive.keys.at(k).toObject().value(QLatin1String("values")).toArray();
    const int v = Hive::findValue(values, name);
    if (v < 0)
        return std::nullopt;
    // nullopt means that the key or the name is missing; a value stored as empty text comes back
    // as an empty string.
    return values.at(v).toArray().at(1).toString();
}

void RegistryStore::setValue(const QString& key, const QString& name, const QString& data)
{
    QMutexLocker lock(&g_mutex);
    Hive hive = load(m_filePath);
    const int k = ensureKey(hive, key);
    // toObject() and toArray() give copies. The changed values must go back into the entry and the
    // entry into the hive, or save() would write the old data.
    QJsonObject entry = hive.keys.at(k).toObject();
    QJsonArray values = entry.value(QLatin1String("values")).toArray();
    const int v = Hive::findValue(values, name);
    const QJsonArray pair { name, data };
    // An existing value keeps its position and the first spelling of its name: setting "TITLE" to
    // "b" over ["Title", "a"] stores ["Title", "b"].
    if (v < 0)
        values.append(pair);
    else
        values.replace(v, QJsonArray { values.at(v).toArray().at(0), data });
    entry.insert(QLatin1String("values"), values);
    hive.keys.replace(k, entry);
    save(m_filePath, hive);
}

void RegistryStore::removeValue(const QString& key, const QString& name)
{
    QMutexLocker lock(&g_mutex);
    Hive hive = load(m_filePath);
    const int k = hive.findKey(key);
    if (k < 0)
        return;
    QJsonObject entry = hive.keys.at(k).toObject();
    QJsonArray values = entry.value(QLatin1String("values")).toArray();
    const int v = Hive::findValue(values, name);
    // A missing value, like a missing key above, leaves the file untouched.
    if (v < 0)
        return;
    values.removeAt(v);
    entry.insert(QLatin1String("values"), values);
    hive.keys.replace(k, entry);
    save(m_filePath, hive);
}

QStringList RegistryStore::valueNames(const QString& key) const
{
    QMutexLocker lock(&g_mutex);
    const Hive hive = load(m_filePath);
    const int k = hive.findKey(key);
    QStringList names;
    if (k < 0)
        return names;
    const QJsonArray values = hive.keys.at(k).toObject().value(QLatin1String("values")).toArray();
    for (const QJsonValue& pair : values)
        names.append(pair.toArray().at(0).toString());
    return names;
}
