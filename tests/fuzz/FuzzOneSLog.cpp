// 1C's output log as the jobs judge it: one message for every error line, each naming the base of
// the last begin line, whatever the bytes.
#include "jobs/OneSBatch.h"
#include "platform/CodePage.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString log = CodePage::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = log.split(lineEnds);
    for (const auto& [begin, error] :
        { std::pair { "DistUplBeg", "DistUplErr" }, std::pair { "DistDnldBeg", "DistDnlErr" } }) {
        const QString found
            = OneSBatch::extractExchangeErrors(log, QLatin1String(begin), QLatin1String(error));
        int expected = 0;
        for (const QString& line : lines)
            expected += line.section(QLatin1Char(';'), 5, 5) == QLatin1String(error)
                && line.count(QLatin1Char(';')) >= 5;
        const QStringList messages = found.isEmpty() ? QStringList() : found.split(QStringLiteral("\r\n"));
        FUZZ_CHECK(messages.size() == expected, QString::number(messages.size()));
        for (const QString& message : messages)
            FUZZ_CHECK(
                message.startsWith(QStringLiteral("Для ИБ \"")) && message.endsWith(QStringLiteral("\"!")),
                message);
    }
    return 0;
}
