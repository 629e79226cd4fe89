/*
 * Reads the INI file of a base once and answers each question from the parsed text; nothing is
 * checked at loading. Lookups with a narrow and a general form try the narrow one first. A setting
 * that is not there comes back as an empty string, which the methods turn into their own default.
 */
#include "tools/onec-sim/SimSettings.h"

#include <QDir>
#include <QFile>

SimSettings SimSettings::read(const QString& baseFolder)
{
    SimSettings settings;
    QFile file(QDir(baseFolder).filePath(fileName()));
    // A file that exists but cannot be opened is treated like a missing one.
    if (file.open(QIODevice::ReadOnly))
        settings.m_ini = IniText::parse(QString::fromUtf8(file.readAll()));
    return settings;
}

QString SimSettings::code() const
{
    return m_ini.value(QStringLiteral("Base"), QStringLiteral("Code"));
}

bool SimSettings::isCentral() const
{
    return m_ini.value(QStringLiteral("Base"), QStringLiteral("Central")) == QStringLiteral("1");
}

QStringList SimSettings::peripherals() const
{
    QStringList codes;
    for (const QString& code :
        m_ini.value(QStringLiteral("Base"), QStringLiteral("Peripherals")).split(u',')) {
        // Splitting an empty value still gives one empty piece, and "A,,B" has one in the middle;
        // neither is a code.
        if (!code.trimmed().isEmpty())
            codes.append(code.trimmed());
    }
    return codes;
}

QList<QPair<QString, QString>> SimSettings::users() const
{
    return m_ini.entries(QStringLiteral("Users"));
}

bool SimSettings::accepts(const QString& user, const QString& password) const
{
    const auto all = users();
    if (all.isEmpty())
        return true;
    for (const auto& [name, secret] : all) {
        // The first entry with the name decides: a second one with another password is not tried.
        if (name.compare(user, Qt::CaseInsensitive) == 0)
            return secret == password;
    }
    return false;
}

QString SimSettings::namedFile(const QString& direction, const QString& code, const QString& baseFolder) const
{
    QString name = m_ini.value(QStringLiteral("Files"), direction + u'.' + code);
    if (name.isEmpty())
        name = m_ini.value(QStringLiteral("Files"), direction);
    if (name.isEmpty())
        return QString();
    return QDir(baseFolder).absoluteFilePath(name);
}

QString SimSettings::knob(const QString& mode, const QString& name) const
{
    const QString own = QStringLiteral("Faults.") + mode;
    // Testing for presence, not for a value, lets an empty entry in the mode's own section switch
    // off a knob set in [Faults].
    if (m_ini.contains(own, name))
        return m_ini.value(own, name);
    return m_ini.value(QStringLiteral("Faults"), name);
}

bool SimSettings::knobOn(const QString& mode, const QString& name) const
{
    const QString value = knob(mode, name);
    return !value.isEmpty() && value != QStringLiteral("0");
}

double SimSettings::knobSeconds(const QString& mode, const QString& name) const
{
    bool ok = false;
    const double value = knob(mode, name).toDouble(&ok);
    return ok && value > 0 ? value : 0;
}
