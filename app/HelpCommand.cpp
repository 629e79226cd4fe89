/*
 * Answers help and version requests from the command line alone, printing one text with exit
 * status 0. A caller asks applies() first and calls run() only when it is true, because run()
 * takes whatever is not a help request for a version request. Both use the same help test, so they
 * cannot disagree about what counts as one.
 */
#include "app/HelpCommand.h"

#include "app/Console.h"
#include "platform/ProgramFolder.h"

#include <QDir>

namespace {

bool wantsVersion(const CommandLine& commandLine)
{
    // The whole argument is compared, case included: "--version" counts, "--Version" and
    // "/version" do not.
    return commandLine.arguments().contains(QStringLiteral("--version"));
}

bool wantsHelp(const CommandLine& commandLine)
{
    // The double-dash form needs its own exact test, since hasSwitch() drops one lead character:
    // "--help" leaves "-help", which equals none of the three words, while "-help" leaves "help"
    // and matches HELP.
    return commandLine.arguments().contains(QStringLiteral("--help")) || commandLine.hasSwitch(u"H")
        || commandLine.hasSwitch(u"?") || commandLine.hasSwitch(u"HELP");
}

} // namespace

bool HelpCommand::applies(const CommandLine& commandLine)
{
    return wantsHelp(commandLine) || wantsVersion(commandLine);
}

int HelpCommand::run(const CommandLine& commandLine)
{
    // Help is tested first, so "--help --version" prints the usage alone.
    const QString text = wantsHelp(commandLine) ? usage(ProgramFolder::path()) : version();
    Console::out(text);
    return 0;
}

QString HelpCommand::version()
{
    // The macro is joined to its neighbours at compile time, so it must be a string literal.
    return QStringLiteral("meridex " MERIDEX_VERSION "\n");
}

QString HelpCommand::usage(const QString& programFolder)
{
    return QStringLiteral(
        "Использование: meridex [ключ ...]\n"
        "Меридекс: обмен данными распределенных информационных баз 1С:Предприятие 7.7.\n"
        "Ключ начинается с \"/\", \"-\" или \"\\\"; регистр букв не важен.\n"
        "\n"
        "  (без ключей)          запустить программу; если она уже запущена, показать ее окно\n"
        "  /HIDE, Hide           запустить без окна, только со значком возле часов\n"
        "  /READ <номер>         загрузка ИБ с этим номером (ID) в запущенной программе\n"
        "  /WRITE <номер>        выгрузка ИБ с этим номером\n"
        "  /READ_WRITE <номер>   загрузка, затем выгрузка ИБ с этим номером\n"
        "  /ALL_READ             загрузка всех ИБ\n"
        "  /ALL_WRITE            выгрузка всех ИБ\n"
        "  /ALL_READ_WRITE       загрузка, затем выгрузка всех ИБ\n"
        "  /INSTALL              включить службу systemd Meridex.service\n"
        "  /UNINSTALL            отключить службу (свою - удалить)\n"
        "  /SILENT               с /INSTALL или /UNINSTALL: не сообщать о сделанном\n"
        "  /STATUS               состояние ИБ запущенной программы, по строке на ИБ\n"
        "  /CHECK <часов>        проверка для системы мониторинга: был ли обмен за эти часы\n"
        "  --help, -h, /?, /HELP эта справка\n"
        "  --version             версия программы\n"
        "\n"
        "Коды завершения /STATUS: 0 - ответила запущенная программа; 3 - программа не запущена\n"
        "(показано состояние из файла настроек) или файл настроек не читается.\n"
        "Коды завершения /CHECK: 0 OK - обмен был у всех ИБ с расписанием; 1 WARNING - последний\n"
        "обмен ИБ с ошибкой; 2 CRITICAL - у ИБ не было обмена дольше указанного; 3 UNKNOWN - файл\n"
        "настроек не читается или ключи неверны.\n"
        "\n"
        "Папка программы (bases.mdb, Meridex.ini, Logs): %1\n"
        "Другую папку задает переменная окружения MERIDEX_HOME. Подробнее: man meridex.\n")
        .arg(QDir::toNativeSeparators(programFolder));
}
