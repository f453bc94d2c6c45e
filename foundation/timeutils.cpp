/*
 * Makes time stamps and names, reads HTTP dates and measures spans. The current time comes from
 * Clock, so stamps and names follow whichever clock is in force; the span functions take both ends
 * from the caller. The counter behind uniqueTimeName is the only state that changes.
 */
#include "foundation/timeutils.h"

#include "foundation/clock.h"

#include <QStringList>

#include <atomic>
#include <limits>

namespace utility {

QString msecsTimestamp()
{
    return QString::number(Clock::nowMs());
}

QString timestampString()
{
    return Clock::current().currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString monthNumber(const QString &abbreviation)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (abbreviation == QLatin1String(months[i])) {
            // Padded to two digits, as the "MM" in parseHttpDate's format requires: "Mar" at index
            // 2 gives "03".
            return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        }
    }
    return QString();
}

QDateTime parseHttpDate(const QString &httpDate)
{
    const QStringList parts = httpDate.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() < 5) {
        return QDateTime();
    }
    // "Sun, 06 Nov 1994 08:49:37 GMT" becomes "1994-11-06 08:49:37". An unknown month leaves a gap
    // between the dashes, and the parse below then fails.
    const QString text = parts.at(3) + QLatin1Char('-') + monthNumber(parts.at(2)) + QLatin1Char('-') +
                         parts.at(1) + QLatin1Char(' ') + parts.at(4);
    QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!local.isValid()) {
        return QDateTime();
    }
    local.setTimeSpec(Qt::LocalTime);
    // The text's UTC clock was read as local time, so adding the zone's offset turns it into the
    // right local time: at UTC+2, 08:49:37 becomes 10:49:37.
    return local.addSecs(local.offsetFromUtc());
}

int msecsBetween(const QDateTime &start, const QDateTime &end)
{
    // An end one second before the start gives -1000. Spans of 2^31 ms, about 24.8 days, or more
    // no longer fit and wrap.
    const qint64 span = start.msecsTo(end);
    return static_cast<int>(static_cast<quint32>(static_cast<quint64>(span)));
}

int runningSeconds(const QDateTime &start, const QDateTime &now)
{
    if (!start.isValid() || !now.isValid() || start.toSecsSinceEpoch() <= 0 || now.toSecsSinceEpoch() <= 0) {
        return 0;
    }
    const qint64 seconds = start.secsTo(now);
    // Checked in 64 bits, before the narrowing below could turn a huge difference into a plausible
    // count.
    if (seconds < 0 || seconds >= std::numeric_limits<int>::max()) {
        return 0;
    }
    return int(seconds);
}

QString uniqueTimeName()
{
    // The time of day recurs daily and can be shared by calls within one millisecond; the counter
    // tells such names apart, and being atomic it gives no two threads the same number.
    // 14:05:09.123 on the first call gives "140509123_1".
    static std::atomic<int> counter{0};
    return Clock::current().currentDateTime().toString(QStringLiteral("hhmmsszzz")) + QLatin1Char('_') +
           QString::number(++counter);
}

} // namespace utility
