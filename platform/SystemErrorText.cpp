/*
 * Turns errno values into Russian text by a table, and falls back to the system's own wording for
 * values outside it. The same table also works in reverse: translated() asks the system for its
 * wording of each entry and replaces that wording wherever it occurs in a message. Both directions
 * get the system's words from systemText(), which hides the two forms of strerror_r.
 */
#include "platform/SystemErrorText.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

struct Entry
{
    int number;
    const char16_t* text;
};

// The values a user of files, folders and network connections meets; the rest stays in the
// system's words.
constexpr Entry kTable[] = {
    { EPERM, u"операция не разрешена" },
    { ENOENT, u"нет такого файла или папки" },
    { EINTR, u"системный вызов прерван" },
    { EIO, u"ошибка ввода-вывода" },
    { ENXIO, u"нет такого устройства или адреса" },
    { EBADF, u"неверный дескриптор файла" },
    { EAGAIN, u"ресурс временно недоступен" },
    { ENOMEM, u"недостаточно памяти" },
    { EACCES, u"отказано в доступе" },
    { EBUSY, u"устройство или ресурс занято" },
    { EEXIST, u"файл уже существует" },
    { EXDEV, u"ссылка между разными устройствами" },
    { ENODEV, u"нет такого устройства" },
    { ENOTDIR, u"это не папка" },
    { EISDIR, u"это папка" },
    { EINVAL, u"недопустимый аргумент" },
    { ENFILE, u"слишком много открытых файлов в системе" },
    { EMFILE, u"слишком много открытых файлов" },
    { ETXTBSY, u"файл занят" },
    { EFBIG, u"файл слишком велик" },
    { ENOSPC, u"на устройстве не осталось места" },
    { EROFS, u"файловая система доступна только для чтения" },
    { EMLINK, u"слишком много ссылок" },
    { EPIPE, u"канал закрыт другой стороной" },
    { ENAMETOOLONG, u"слишком длинное имя файла" },
    { ENOTEMPTY, u"папка не пуста" },
    { ELOOP, u"слишком много уровней символических ссылок" },
    { EDQUOT, u"превышена дисковая квота" },
    { ESTALE, u"устаревший дескриптор сетевого файла" },
    { ENETDOWN, u"сеть не работает" },
    { ENETUNREACH, u"сеть недоступна" },
    { ECONNABORTED, u"соединение прервано" },
    { ECONNRESET, u"соединение сброшено другой стороной" },
    { ENOTCONN, u"нет соединения" },
    { ETIMEDOUT, u"время ожидания соединения истекло" },
    { ECONNREFUSED, u"в соединении отказано" },
    { EHOSTDOWN, u"узел не отвечает" },
    { EHOSTUNREACH, u"нет маршрута до узла" },
};

// GNU strerror_r returns its text; the POSIX one fills the buffer. Both are thread-safe.
[[maybe_unused]] const char* pick(const char* text, const char*)
{
    return text;
}

// The return type of strerror_r picks the overload at compile time, so one of the two stays
// unused. A failed POSIX call gives an empty text.
[[maybe_unused]] const char* pick(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}

// The system words its errors in the locale's encoding, hence fromLocal8Bit().
QString systemText(int errorNumber)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(pick(strerror_r(errorNumber, buffer, sizeof buffer), buffer));
}

} // namespace

QString SystemErrorText::of(int errorNumber)
{
    for (const Entry& entry : kTable) {
        if (entry.number == errorNumber)
            return QString::fromUtf16(entry.text);
    }
    return systemText(errorNumber);
}

QString SystemErrorText::last()
{
    // Another library call may change errno, so this has to be called right after the one that
    // failed.
    return of(errno);
}

QString SystemErrorText::translated(const QString& text)
{
    struct Wording
    {
        QString system;
        QString russian;
    };
    // Built anew on each call, so the wordings follow the locale in force at that moment.
    QList<Wording> wordings;
    for (const Entry& entry : kTable) {
        const QString system = systemText(entry.number);
        // An empty search string would match between all characters and scatter the Russian text
        // through the message.
        if (!system.isEmpty())
            wordings.append({ system, QString::fromUtf16(entry.text) });
    }
    // "Too many open files" is part of "Too many open files in system": the longer goes first.
    std::stable_sort(wordings.begin(), wordings.end(),
        [](const Wording& a, const Wording& b) { return a.system.size() > b.system.size(); });
    // With the shorter wording first, "Too many open files in system" would keep a stray " in
    // system" after the replacement. The search is case-sensitive and replaces every occurrence.
    QString result = text;
    for (const Wording& wording : std::as_const(wordings))
        result.replace(wording.system, wording.russian);
    return result;
}
