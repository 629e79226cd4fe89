#pragma once

#include <QStringList>

/// The program's arguments (without the program name). A switch is an argument that starts with
/// '-', '/' or '\' followed by the switch word, compared without regard to case.
class CommandLine final
{
public:
    explicit CommandLine(QStringList arguments);

    bool hasSwitch(QStringView word) const;
    /// The position of the first argument that is the switch, -1 without one.
    qsizetype indexOfSwitch(QStringView word) const;
    /// HIDE as a switch, or the bare word Hide that the autostart entry passes.
    bool hide() const;
    const QStringList& arguments() const { return m_arguments; }

    /// A lead character and at least one more.
    static bool isSwitch(const QString& argument);

private:
    QStringList m_arguments;
};
