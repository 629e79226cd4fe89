#pragma once

#include <QString>

#include <functional>

/// Where a step of a job writes its history lines: normal or error lines, and the detail lines shown
/// only when "Вывод детальных сообщений" is on. Steps take this instead of the whole job.
struct StepLog
{
    std::function<void(const QString& message, bool isError)> line;
    std::function<void(const QString& message)> detail;
};
