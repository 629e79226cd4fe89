/*
 * Puts together the Russian subject and body of an alert letter from a job's outcome, and the
 * fixed texts of a test letter; it keeps no state and sends nothing.
 */
#include "jobs/AlertLetter.h"

QString AlertLetter::subject(const JobOutcome& outcome)
{
    // A name with a line break would end the header early.
    QString name = outcome.name;
    // Each character is replaced on its own, so a "\r\n" in the name becomes two spaces.
    name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("Меридекс: ошибка обмена ") + name;
}

QString AlertLetter::body(const JobOutcome& outcome, int heldBack)
{
    QString text;
    for (const QString& line : outcome.lines)
        text += line + QStringLiteral("\r\n");
    // The text opens with a line break to set the count apart from the job's lines; with 0 held
    // back nothing is added.
    if (heldBack > 0)
        text += QStringLiteral("\r\nПосле предыдущего письма задания этой базы завершались с ошибкой ещё "
                               "%1 раз(а); писем о них не отправлялось, подробности в истории обмена.\r\n")
                    .arg(heldBack);
    return text;
}

QString AlertLetter::testSubject()
{
    return QStringLiteral("Меридекс: проверка оповещения");
}

QString AlertLetter::testBody()
{
    return QStringLiteral("Это пробное письмо Меридекса. Если оно дошло, письма об ошибках обмена "
                          "будут приходить на этот адрес.\r\n");
}
