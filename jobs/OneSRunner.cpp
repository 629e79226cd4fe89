/*
 * Starts 1C for a batch run either directly or through Wine. The constructor decides which from
 * the program's name, and from then on the presence of m_wine is the switch that path conversion
 * and runBatch read. A native run gets separate arguments with local paths, while a Wine run gets
 * one quoted command line with converted paths.
 */
#include "jobs/OneSRunner.h"

#include "jobs/OneSBatch.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ProcessRunner.h"

namespace {

QString inQuotes(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

OneSRunner::OneSRunner(const MainOptions& options)
    : m_program(options.pathTo1C)
{
    // m_wine stays empty for a native program, and wine() dereferences it unchecked, so callers
    // have to ask underWine() first.
    if (isWindowsProgram(m_program))
        m_wine.emplace(WinePrefix::locate(m_program, options.winePrefix), options.wineCommand);
}

bool OneSRunner::isWindowsProgram(const QString& pathTo1C)
{
    return pathTo1C.trimmed().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QString OneSRunner::pathFor1C(const QString& localPath) const
{
    return m_wine ? m_wine->prefix().windowsPath(localPath) : localPath;
}

QString OneSRunner::windowsCommandLine(
    const QString& basePath, const QString& user, const QString& password, const QString& parameterFile) const
{
    const QString line = inQuotes(pathFor1C(m_program)) + QStringLiteral(" CONFIG /D")
        + inQuotes(pathFor1C(basePath)) + QStringLiteral(" /N") + inQuotes(user) + QStringLiteral(" /P")
        + inQuotes(password) + QStringLiteral(" /@") + inQuotes(pathFor1C(parameterFile));
    // 1C reads its command line in Windows-1251: a letter outside it would arrive as "?".
    if (CodePage::decode(CodePage::encode(line)) != line)
        throw Failure(
            QStringLiteral("В пути к 1С или к базе, в имени пользователя или в пароле 1С есть знаки, "
                           "которых нет в кодировке Windows-1251: 1С под Wine их не получит."));
    return line;
}

int OneSRunner::runBatch(const QString& basePath, const QString& user, const QString& password,
    const QString& parameterFile, int limitMinutes) const
{
    if (!m_wine)
        return ProcessRunner::runAndWait(
            m_program, OneSBatch::arguments(basePath, user, password, parameterFile), {}, limitMinutes);
    // The line is built before the prefix is prepared, so a path or character 1C cannot take is
    // reported without first waiting for Wine to build a prefix.
    const QString line = windowsCommandLine(basePath, user, password, parameterFile);
    m_wine->prepare();
    return m_wine->runCommandLine(line, limitMinutes);
}
