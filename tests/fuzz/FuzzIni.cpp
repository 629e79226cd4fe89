// The INI reader on any file: reading what it writes gives the same file again, and a value it
// stores reads back as stored.
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile ini(bytes);
    const QByteArray written = ini.toBytes();
    FUZZ_CHECK(IniFile(written).toBytes() == written, QString::fromLatin1(written.left(200)));

    // A value made of the input's own characters (Windows-1251 holds each of them), as a user types it.
    const qsizetype half = bytes.size() / 2;
    QString value = CodePage::decode(bytes.left(half)).simplified();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value.chop(1);
    const QString section
        = CodePage::decode(bytes.mid(half, 8)).remove(QLatin1Char('[')).remove(QLatin1Char(']')).simplified();
    if (value.contains(QChar(0xfffd)) || section.contains(QChar(0xfffd)))
        return 0;
    ini.setValue(QStringLiteral("Main"), QStringLiteral("PathTo1C"), value);
    const IniFile again(ini.toBytes());
    FUZZ_CHECK(again.value(QStringLiteral("main"), QStringLiteral("pathto1c")) == value, value);
    if (!section.isEmpty() && !section.contains(QLatin1Char(';')) && !section.contains(QLatin1Char('='))) {
        IniFile other(written);
        other.setValue(section, QStringLiteral("Key"), QStringLiteral("1"));
        FUZZ_CHECK(
            IniFile(other.toBytes()).value(section.toUpper(), QStringLiteral("KEY")) == QStringLiteral("1"),
            section);
    }
    return 0;
}
