/*
 * Shows a modal window with a red notice above a read-only text that the user copies into a
 * configuration. The text is built as a list of lines by a static method, so it can be had without
 * a window; the constructor joins the lines and fills the text field once, and showing the window
 * again reuses it.
 */
#include "ui/exchange/DescConfForm.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QStringList TDescConfForm::snippetLines()
{
    // The rows of dots stand for whatever else the procedure holds.
    const QString dots(52, QLatin1Char('.'));
    const QString tab(1, QLatin1Char('\t'));
    const QString tab2(2, QLatin1Char('\t'));
    // The three procedures work together. The start procedure goes no further while the stop file
    // exists; otherwise it has the check run every 60 seconds. The check, on finding the file,
    // warns the user and has the closing procedure called after 45 seconds. SimCommandLine has the
    // same 60 and 45 as defaults for its user session, so a change here concerns them too.
    return {
        QStringLiteral("Процедура  МеридексТестНаОбновление()"),
        tab + QStringLiteral("Если ФС.СуществуетФайл(КаталогИБ() +\"MeridexStop\") = 1 Тогда"),
        tab2
            + QStringLiteral("Предупреждение(\"Через 45 секунд программа будет закрыта.\" +РазделительСтрок+ "
                             "\"Сохраните изменения!!!\",30); "),
        tab2 + QStringLiteral("ОбработкаОжидания(\"МеридексЗакрыть\",45);"),
        tab + QStringLiteral("КонецЕсли;"),
        QStringLiteral("КонецПроцедуры"),
        QString(),
        QStringLiteral("Процедура МеридексЗакрыть()"),
        tab + QStringLiteral("ЗавершитьРаботуСистемы();"),
        QStringLiteral("КонецПроцедуры"),
        QString(),
        QStringLiteral("Процедура ПриНачалеРаботыСистемы()"),
        tab + dots,
        tab + dots,
        tab + dots,
        tab + QStringLiteral("//Проверяем было ли обновление и убран ли файл"),
        tab + QStringLiteral("Если ФС.СуществуетФайл(КаталогИБ() +\"MeridexStop\") = 1 Тогда"),
        tab2 + QStringLiteral("Предупреждение(\"Обновление еще не законченно    \" ,5);"),
        tab2 + QStringLiteral("СтатусВозврата(0);"),
        tab2 + QStringLiteral("Возврат;"),
        tab + QStringLiteral("КонецЕсли;"),
        QString(),
        tab + QStringLiteral("ОбработкаОжидания(\"МеридексТестНаОбновление\",60);"),
        tab + dots,
        tab + dots,
        tab + dots,
        QStringLiteral("КонецПроцедуры"),
    };
}

TDescConfForm::TDescConfForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DescConfForm"));
    setWindowTitle(QStringLiteral("Описание подстройки конфигурации"));
    auto* title = new QLabel(
        QStringLiteral("Текст расположенный ниже необходимо внести в глобальный модуль конфигурации"), this);
    title->setObjectName(QStringLiteral("Label1"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: red;"));
    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setReadOnly(true);
    // Wrapping would make one line of the snippet look like two.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured after setFont(), since the width of four spaces depends on the font.
    memo->setTabStopDistance(4 * memo->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    memo->setPlainText(snippetLines().join(QLatin1Char('\n')));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(memo, 1);
    resize(640, 480);
}

void TDescConfForm::showSnippet()
{
    exec();
}
