#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

/// A Windows-style INI text: sections and keys compare without regard to case, values are trimmed,
/// lines starting with ";" are comments. A key outside any section belongs to the section "".
class IniText final
{
public:
    static IniText parse(const QString& text);

    bool contains(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback = QString()) const;
    /// The keys of a section with their values, in file order.
    QList<QPair<QString, QString>> entries(const QString& section) const;

private:
    struct Section
    {
        QString name;
        QList<QPair<QString, QString>> values;
    };

    const Section* find(const QString& section) const;

    QList<Section> m_sections;
};
