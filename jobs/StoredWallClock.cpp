/*
 * Reads date-time text by fixed character positions and leaves every other form to DbValue.
 */
#include "jobs/StoredWallClock.h"

#include "jobs/ScheduleDecision.h"
#include "store/DbValue.h"

namespace {

// Gives -1 for anything but ASCII digits; as an hour, say, it makes the QTime invalid and sends
// parse() on to DbValue.
int digits(const QChar* text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

bool StoredWallClock::parse(const QString& text, qint64* wallClock)
{
    const QChar* p = text.constData();
    // The size is tested first, which keeps the fixed offsets inside the text.
    if ((text.size() == 19 || (text.size() == 23 && p[19] == u'.')) && p[4] == u'-' && p[7] == u'-'
        && (p[10] == u' ' || p[10] == u'T') && p[13] == u':' && p[16] == u':') {
        const int ms = text.size() == 23 ? digits(p + 20, 3) : 0;
        const QDate date(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2));
        const QTime time(digits(p + 11, 2), digits(p + 14, 2), digits(p + 17, 2), ms);
        if (date.isValid() && time.isValid()) {
            *wallClock = ScheduleDecision::wallClock(date, time);
            return true;
        }
    }
    // The output is written here even when the result is false.
    const QDateTime parsed = DbValue::toDateTime(text);
    *wallClock = ScheduleDecision::wallClock(parsed);
    return parsed.isValid();
}
