#pragma once

#include "JobFixture.h"
#include "tests/support/OneCBase.h"

#include <QStringList>

/// A central base ЦБ with the peripheral codes A01 and A02 and the two peripheral bases, laid out for
/// the 1C stand-in and registered for the folder transport through one exchange folder:
///     A01 unload: a01/PC/A011.zip  -> exchange/A011.zip -> central load: central/PC/A011.zip
///     central unload: central/CP/A010.zip -> exchange/A010.zip -> A01 load: a01/CP/A010.zip
class ExchangeStand final
{
public:
    explicit ExchangeStand(JobFixture& fixture);

    JobFixture& f;
    QString exchange;
    OneCBase central;
    OneCBase a01;
    OneCBase a02;
    qint32 centralId = 0;
    qint32 a01Id = 0;
    qint32 a02Id = 0;

    static QString oneSPassword() { return QStringLiteral("пароль-ЦБ 7"); }
    QString exchangeFile(const QString& name) const { return exchange + QLatin1Char('/') + name; }
    /// The parameter files written since the last call, oldest first.
    QStringList newParameterFiles();
    /// Runs one job to its end: "load", "unload" or "loadunload".
    void run(const QString& kind, qint32 baseId, qint32 entryId = -1, bool onlyIfLoaded = false);

private:
    QStringList m_seenPrm;
};

/// "[<name>] - <message>", an error line with "!" in front, a category as " {Local}" after.
QString line(const QString& name, const QString& message);
QString error(const QString& name, const QString& message, const QString& category = QString());
QString local(const QString& name, const QString& message, bool isError = false);
QString quoted(const QString& text);
QByteArray readAll(const QString& path);
/// Some running process has text on its command line (a 1C run of a base folder, say).
bool processMentions(const QString& text);
