/*
 * Prepares the input of a 1C batch run and reads back its log, keeping no state between calls.
 * writeExchangePrm yields the path of a parameter file, which arguments then hands to 1C after
 * "/@". Once 1C has run, extractExchangeErrors turns the text of its log into messages for people.
 */
#include "jobs/OneSBatch.h"

#include "jobs/BatchFiles.h"

#include <QRegularExpression>

QString OneSBatch::writeExchangePrm(const QString& codes, bool shared, Direction direction, bool noClose1C,
    const std::function<QString(const QString&)>& pathFor1C)
{
    // The log path can only be built inside the callback, since writeParameterFile supplies the
    // stem. Only that path goes through pathFor1C; codes is written as given.
    return BatchFiles::writeParameterFile([&](const QString& stem) {
        const QString log = stem + QStringLiteral(".log");
        return QStringList {
            QStringLiteral("[General]"),
            QStringLiteral("AutoExchange=1"),
            QStringLiteral("Output=") + (pathFor1C ? pathFor1C(log) : log),
            noClose1C ? QStringLiteral("Quit=0") : QStringLiteral("Quit=1"),
            QStringLiteral("[AutoExchange]"),
            shared ? QStringLiteral("SharedMode=1") : QStringLiteral("SharedMode=0"),
            (direction == Direction::Load ? QStringLiteral("ReadFrom=") : QStringLiteral("WriteTo=")) + codes,
        };
    });
}

QStringList OneSBatch::arguments(
    const QString& basePath, const QString& user, const QString& password, const QString& parameterFile)
{
    return {
        QStringLiteral("CONFIG"),
        QStringLiteral("/D") + basePath,
        QStringLiteral("/N") + user,
        QStringLiteral("/P") + password,
        QStringLiteral("/@") + parameterFile,
    };
}

QString OneSBatch::extractExchangeErrors(
    const QString& log, const QString& beginCode, const QString& errorCode)
{
    QString result;
    QString name;
    const QStringList lines = log.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(';'));
        // A short line gives empty fields here instead of an out-of-range access.
        const auto field = [&fields](qsizetype i) { return i < fields.size() ? fields.at(i) : QString(); };
        // The name holds until the next begin line, so with codes B and E the lines
        // "a;b;c;d;e;B;;Shop" and "a;b;c;d;e;E;bad;file" give: Для ИБ "Shop" обнаружена ошибка
        // "bad; file"!
        if (field(5) == beginCode)
            name = field(7);
        if (field(5) == errorCode) {
            if (!result.isEmpty())
                result += QStringLiteral("\r\n");
            result += QStringLiteral("Для ИБ \"") + name + QStringLiteral("\" обнаружена ошибка \"")
                + field(6) + QStringLiteral("; ") + field(7) + QStringLiteral("\"!");
        }
    }
    return result;
}
