/*
 * Stands in for systemctl with a shell script written to a temporary bin folder, which is put at
 * the front of PATH. The object and the script share no memory, only files in the temporary
 * folder: setEnabled(), setActive() and fail() write files the script tests, and the script
 * appends to the file that calls() reads. The destructor puts the old PATH back.
 */
#include "tests/support/FakeSystemctl.h"

#include <QDir>
#include <QFile>

namespace {

// The call is logged before --quiet is dropped, and the failure test comes before the case, so a
// failing enable is recorded but leaves the state as it was. With no "active" file, `systemctl
// --quiet is-active x` logs "--quiet is-active x", prints nothing and exits with 3. Unit names are
// not looked at: one state serves them all.
const char kScript[] = R"(#!/bin/sh
state=$(dirname "$0")/..
echo "$*" >>"$state/calls"
quiet=
if [ "$1" = --quiet ]; then quiet=1; shift; fi
if [ -f "$state/fail-$1" ]; then cat "$state/fail-$1" >&2; exit 1; fi
case $1 in
  enable) touch "$state/enabled" ;;
  disable) rm -f "$state/enabled" ;;
  start) touch "$state/active" ;;
  stop) rm -f "$state/active" ;;
  daemon-reload) ;;
  is-enabled) if [ -f "$state/enabled" ]; then echo enabled; exit 0; fi; echo disabled; exit 1 ;;
  is-active)
    if [ -f "$state/active" ]; then [ -n "$quiet" ] || echo active; exit 0; fi
    [ -n "$quiet" ] || echo inactive; exit 3 ;;
  *) echo "Unknown command verb $1." >&2; exit 1 ;;
esac
)";

void touch(const QString& path, bool present, const QByteArray& text = {})
{
    if (!present) {
        QFile::remove(path);
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

} // namespace

FakeSystemctl::FakeSystemctl()
    : m_path(qgetenv("PATH"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
    const QString program = file(QStringLiteral("bin/systemctl"));
    touch(program, true, kScript);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The rest of PATH stays behind the colon, since the script itself needs dirname, touch, cat
    // and rm from there.
    qputenv("PATH", QFile::encodeName(file(QStringLiteral("bin"))) + ':' + m_path);
}

FakeSystemctl::~FakeSystemctl()
{
    qputenv("PATH", m_path);
}

QString FakeSystemctl::file(const QString& name) const
{
    return m_dir.path() + QLatin1Char('/') + name;
}

QStringList FakeSystemctl::calls() const
{
    QFile file(this->file(QStringLiteral("calls")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each echo ends its line with a newline, so skipping empty parts drops the empty piece after
    // the last one.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FakeSystemctl::clearCalls() const
{
    QFile::remove(file(QStringLiteral("calls")));
}

void FakeSystemctl::fail(const QString& command, const QString& message) const
{
    // The file stays until the folder goes, so the command keeps failing; clearCalls() does not
    // lift it.
    touch(file(QStringLiteral("fail-") + command), true, message.toUtf8() + '\n');
}

void FakeSystemctl::setEnabled(bool enabled) const
{
    touch(file(QStringLiteral("enabled")), enabled);
}

void FakeSystemctl::setActive(bool active) const
{
    touch(file(QStringLiteral("active")), active);
}

QString FakeSystemctl::emptyFolder() const
{
    return file(QStringLiteral("empty"));
}
