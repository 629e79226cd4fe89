/*
 * Turns the argument list into a filled object or throws a Failure whose text ends with the usage.
 * The mode word is taken first, then each further argument sets one field, and the required ones
 * are checked after the loop, so switches may come in any order. A repeated switch overwrites the
 * earlier value.
 */
#include "tools/onec-sim/SimCommandLine.h"

#include "platform/Failure.h"

namespace {

QString unquoted(const QString& value)
{
    // The length test keeps a lone quote as it is, which would otherwise count as both the opening
    // and the closing one.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

double seconds(const QString& option, const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Zero and fractions are accepted: "0.5" gives half a second, while "-1" and "abc" throw.
    if (!ok || value < 0)
        throw Failure(QStringLiteral("Неверное значение параметра ") + option + QStringLiteral(": ") + text
            + u'\n' + SimCommandLine::usage());
    return value;
}

} // namespace

QString SimCommandLine::usage()
{
    return QStringLiteral(
        "Использование:\n"
        "  onec-sim CONFIG /D<каталог ИБ> /N<пользователь> /P<пароль> /@<файл параметров>\n"
        "  onec-sim USER /D<каталог ИБ> [/N<пользователь> /P<пароль>] [--poll=<с>] [--close=<с>]");
}

SimCommandLine SimCommandLine::parse(const QStringList& arguments)
{
    if (arguments.isEmpty())
        throw Failure(QStringLiteral("Не задан режим запуска.\n") + usage());
    SimCommandLine line;
    const QString mode = arguments.first();
    if (mode.compare(QStringLiteral("CONFIG"), Qt::CaseInsensitive) == 0)
        line.mode = Mode::Config;
    else if (mode.compare(QStringLiteral("USER"), Qt::CaseInsensitive) == 0)
        line.mode = Mode::User;
    else
        throw Failure(QStringLiteral("Неизвестный режим запуска: ") + mode + u'\n' + usage());

    bool haveFolder = false;
    bool haveParameters = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QStringLiteral("--poll="))) {
            // 7 is the length of "--poll=", as 8 below is that of "--close=".
            line.pollSeconds = seconds(QStringLiteral("--poll"), argument.mid(7));
            continue;
        }
        if (argument.startsWith(QStringLiteral("--close="))) {
            line.closeSeconds = seconds(QStringLiteral("--close"), argument.mid(8));
            continue;
        }
        // The argument itself is not echoed: it may be a password given apart from its switch.
        if (argument.size() < 2 || argument[0] != u'/') {
            throw Failure(
                QStringLiteral("Непонятный параметр номер ") + QString::number(i) + u'\n' + usage());
        }
        // Letter case of the switch does not matter, and the value follows without a gap: /d"C:\x"
        // gives the key D and the value C:\x.
        const QChar key = argument[1].toUpper();
        const QString value = unquoted(argument.mid(2));
        if (key == u'D') {
            line.baseFolder = value;
            haveFolder = true;
        } else if (key == u'N') {
            line.user = value;
        } else if (key == u'P') {
            line.password = value;
        } else if (key == u'@') {
            line.parameterFile = value;
            haveParameters = true;
        } else {
            throw Failure(QStringLiteral("Непонятный параметр: ") + argument.left(2) + u'\n' + usage());
        }
    }
    // A bare /D or /D"" sets the flag but leaves the folder empty, so the value itself is tested
    // as well.
    if (!haveFolder || line.baseFolder.isEmpty())
        throw Failure(QStringLiteral("Не задан каталог ИБ (/D).\n") + usage());
    if (line.mode == Mode::Config && (!haveParameters || line.parameterFile.isEmpty()))
        throw Failure(QStringLiteral("Не задан файл параметров (/@).\n") + usage());
    return line;
}
