#pragma once

#include "jobs/Direction.h"

#include <QString>
#include <QStringList>

#include <functional>

/// The pieces of a 1C batch run that do not depend on a job: the parameter file of an automatic
/// exchange, the command line and the reading of 1C's output log.
class OneSBatch final
{
public:
    /// Writes the [AutoExchange] parameter file (see BatchFiles) and returns its path. codes is the
    /// value for ReadFrom=/WriteTo=; shared false asks for exclusive access; pathFor1C, when given,
    /// turns the log's path into the one 1C sees (OneSRunner::pathFor1C). Throws Failure.
    static QString writeExchangePrm(const QString& codes, bool shared, Direction direction, bool noClose1C,
        const std::function<QString(const QString&)>& pathFor1C = {});

    /// "CONFIG", "/D" + base folder, "/N" + user, "/P" + password, "/@" + parameter file, each a
    /// separate argument so that blanks and quotes in them need no quoting.
    static QStringList arguments(
        const QString& basePath, const QString& user, const QString& password, const QString& parameterFile);

    /// For every line of the log whose field 5 is errorCode, the text
    /// Для ИБ "<base>" обнаружена ошибка "<field 6>; <field 7>"! where <base> is field 7 of the last
    /// line before it whose field 5 is beginCode; the texts are joined by CR LF.
    static QString extractExchangeErrors(
        const QString& log, const QString& beginCode, const QString& errorCode);
};
